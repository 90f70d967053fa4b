// The program's texts in the user's language. Its own texts are Chinese; English comes from a
// translation built with the program.
#pragma once

#include "movieinfo/memo_language.h"

#include <QTranslator>

#include <memory>

// A translator to install before the windows are made, or none when `language` is Chinese,
// the language of the texts themselves.
std::unique_ptr<QTranslator> programTranslator(lumigrab::movieinfo::Language language);
