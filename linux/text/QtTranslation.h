// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTranslator>

#include "text/Translation.h"

class QCoreApplication;

namespace quellmar {

// The user's-language form of a whole sentence from the "quellmar" catalogue; placeholders are
// Qt's %1, %2 …, filled in by the caller with arg().
QString qtx(const char* msgid);
// The plural form that fits `count`; the caller fills its %1 with the count.
QString nqtx(const char* singular, const char* plural, unsigned long count);

// Answers Qt's own lookups (QObject::tr, the texts of Qt's standard buttons and dialogs) from the
// "quellmar" catalogue, and stays silent where the catalogue has nothing, so the next translator
// (Qt's own catalogue) or the English source answers.
class GettextTranslator final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override;
};

// Binds the catalogue folder (the installed one, or the one beside a program run from its build
// folder) and installs Qt's own translations followed by the gettext translator. Call once, after
// the application object exists.
void installTranslations(QCoreApplication& application);

// Where the installed catalogue lives, e.g. /usr/share/locale.
QString installedLocaleDirectory();
// The catalogue folder for a program in `programDirectory`: <prefix>/share/locale beside an
// installed one, <build>/locale beside one run from its build folder, else the installed folder.
QString localeDirectoryFor(const QString& programDirectory);

}  // namespace quellmar
