#pragma once
// The listener's own failure texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::app {

inline constexpr std::string_view kListenerUnreachablePrefix = "le fil d'ecoute est injoignable (";
inline constexpr std::string_view kHotkeyRefusedPrefix = "raccourci refuse par le systeme (";
inline constexpr std::string_view kListenerSilent = "le fil d'ecoute n'a pas repondu";
inline constexpr std::string_view kListenerNotStarted = "le fil d'ecoute n'a pas pu demarrer";
inline constexpr std::string_view kListenerEndedEarly = "le fil d'ecoute s'est arrete avant de repondre";

// A Windows error as the listener's texts carry it: the system's message, a
// blank and the HRESULT as (0xXXXXXXXX); the HRESULT alone without a message.
std::string hresult_text(std::optional<std::string> system_message, std::uint32_t hresult);

// "<prefix><error>)" for the two texts that carry an error.
std::string with_error(std::string_view prefix, const std::string& error);

}  // namespace quorv::app
