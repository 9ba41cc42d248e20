#pragma once
// The questions of concluded sweeps, waiting for hyp.rancon to resonate. A
// question waits only as long as its sweep: it ends, unraised, with its
// sweep's record (its event was journalled when the sweep was concluded, so
// nothing is left unsaid). A program's newer sweep replaces its own older
// question; every program sweeping at once is asked about.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "substrate/state/file_tables.hpp"
#include "substrate/state/round_question.hpp"

namespace quorv::substrate {

// Questions of live sweeps only, so this many programs sweeping within one
// sweep's quiet time; the rounds that raise them all at once stay within the
// journal's queue. Past it, the question with the fewest facts of loss (the
// oldest among equals) leaves for the new one.
inline constexpr std::size_t kMaxPendingBursts = 64;

using PendingBursts = std::vector<BurstQuestion>;  // in arrival order

// A question waits for hyp.rancon at most this many rounds (two seconds of
// readings) while the mesh is short of energy (frugal or critical): what
// drains the mesh may keep the hypothesis from resonating, not the question
// from being asked. It is then asked with a step that says so.
inline constexpr std::uint32_t kUnweighedWaitRounds = 4;

// Whether the question may be asked without hyp.rancon: it waited its bound,
// and its sweep was judged while the user was away. The mesh at full energy
// weighs such a sweep from two sides, its files and the user's absence, and
// asks about it within a few readings, tempered by a habit or an unknown
// publisher or not. A sweep judged while the user was at the keyboard is
// weighed from its files alone and, at full energy, is not asked about: a
// mesh short of energy must not ask about a program that a mesh at full
// energy would spare, so such a question waits for the resonance as long as
// its sweep lasts, as it does at full energy.
bool may_be_asked_unweighed(const BurstQuestion& question);

// Adds the question in place of its program's own earlier one: the same
// process's, or one whose process ended. A full list lets its weakest
// question go, unless every question it holds laid more facts of loss than
// the new one.
void keep_burst_question(PendingBursts& pending, BurstQuestion question);

// Once a round, after the bursts' ageing: a question whose process runs
// lives as long as that process's burst record; one whose process ended
// lives the rounds its record had left, since no file event renews it. Each
// question left counts one more round waited.
void age_burst_questions(PendingBursts& pending, const FileBurstTable& bursts);

}  // namespace quorv::substrate
