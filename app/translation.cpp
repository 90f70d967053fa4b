/*
 * Returns an English translator loaded from the program's resources, or null for Chinese or when
 * the load fails.
 */
#include "translation.h"

std::unique_ptr<QTranslator> programTranslator(lumigrab::movieinfo::Language language)
{
    if (language == lumigrab::movieinfo::Language::Chinese)
        return nullptr;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/lumigrab_en.qm")))
        return nullptr;
    return translator;
}
