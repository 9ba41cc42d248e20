/*
 * Gives the program's version and service texts as views of string literals, constant at compile
 * time and valid for the whole run.
 */
#pragma once
#include <string_view>

namespace quorv::guard {

inline constexpr std::string_view kProgramVersion = "1.0.5";
inline constexpr std::string_view kServiceName = "QuorvaneCore";
inline constexpr std::string_view kServiceDisplayName = "Quorvane - substrat de protection";
inline constexpr std::string_view kServiceDescription =
    "Surveille le comportement du poste et protege la memoire et les fichiers de l'utilisateur. Cent pour cent "
    "local : aucune donnee ne quitte la machine.";

}  // namespace quorv::guard
