// The language the movie properties reader's texts are shown in: its own Chinese, or English
// for users whose locale asks for another language.
#pragma once

#include <string>
#include <string_view>

namespace lumigrab::movieinfo {

enum class Language { Chinese, English };

// Chinese for Chinese locales ("zh_CN.UTF-8", "zh_TW"), for the plain C and POSIX locales and
// for none at all; English for every other locale name.
Language languageOfLocale(std::string_view localeName);

// The messages locale of the environment: LC_ALL, else LC_MESSAGES, else LANG, the first one
// that is set and not empty.
Language userLanguage();

// A memo line of the reader in `language`.
std::string localizedLine(std::string_view line, Language language);
// A stop message of the reader in `language`; the movie's name in front of a message stays as
// it is, and the messages that come in English stay English.
std::string localizedMessage(std::string_view message, Language language);

}  // namespace lumigrab::movieinfo
