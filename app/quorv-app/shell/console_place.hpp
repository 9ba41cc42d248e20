#pragma once
// One console per user session (Windows build only). The first start takes the
// console's place, a named mutex it holds for its life, and answers recalls: a
// later start asks it to show its window and waits for the answer, which the
// console gives from its event loop. The objects that carry recalls and answers
// are the user's own and open to the user alone; a later start trusts only
// those, so a program that took the place's name first cannot pass for a
// console unless it runs as the same user and copies them.
#include <chrono>
#include <functional>
#include <string>

#include "app/quorv-app/shell/console_place_claim.hpp"

namespace quorv::app {

// How long a later start waits for the console that holds the place: a console
// still starting makes its recall objects a moment after taking the place.
inline constexpr std::chrono::seconds kRecallAnswerWait{5};

// Takes the place for the rest of the process's life, or says it is held
// already, by a console or by a program that took the name first, whatever
// kind of object it made under that name; or that no mutex could be made there
// for another reason, and the console runs without one.
PlaceClaim take_console_place();

// Asks the console that holds the place to show its window. True once it has
// answered within `wait`; false when no console of this user answered.
bool recall_console(std::chrono::milliseconds wait);

// The holder's side, on a thread of its own for the process's life. For each
// batch of recalls `post` is given the answer; it runs the answer and shows
// the window on the event loop, and returns false when the loop takes nothing
// more. Returns why it stopped: the recall objects could not be made or waited
// on, or the loop takes nothing more.
std::string serve_recalls(const std::function<bool(std::function<void()> answer)>& post);

// The text a start that got no answer shows, in the language of the user's
// Windows display.
std::string place_unanswered_text();

// Shows that text in a message box and writes it to standard error.
void say_place_unanswered();

}  // namespace quorv::app
