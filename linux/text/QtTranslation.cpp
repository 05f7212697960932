// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/QtTranslation.h"

#include <libintl.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>

#include "text/Translation.h"

#ifndef QUELLMAR_LOCALE_DIR
#define QUELLMAR_LOCALE_DIR "/usr/share/locale"
#endif

namespace quellmar {

namespace {

// Texts of Qt's own widgets that Quellmar's windows show, so that the catalogue carries them and
// a translator sees them next to Quellmar's own.
[[maybe_unused]] constexpr const char* kQtOwnTexts[] = {
    txNoop("OK"), txNoop("Cancel"), txNoop("&OK"), txNoop("&Cancel"), txNoop("Close"),
};

}  // namespace

QString qtx(const char* msgid) {
  return QString::fromUtf8(dgettext(kTextDomain, msgid));
}

QString nqtx(const char* singular, const char* plural, unsigned long count) {
  return QString::fromUtf8(dngettext(kTextDomain, singular, plural, count));
}

QString GettextTranslator::translate(const char* /*context*/, const char* sourceText,
                                     const char* /*disambiguation*/, int /*n*/) const {
  if (!sourceText || !*sourceText) {
    return {};
  }
  const char* translated = dgettext(kTextDomain, sourceText);
  // gettext hands back its argument itself when the catalogue has no entry.
  if (translated == sourceText) {
    return {};
  }
  return QString::fromUtf8(translated);
}

QString installedLocaleDirectory() {
  return QStringLiteral(QUELLMAR_LOCALE_DIR);
}

QString localeDirectoryFor(const QString& programDirectory) {
  // Installed: <prefix>/bin beside <prefix>/share/locale. Run from the build folder: the
  // catalogues compiled into <build>/locale.
  for (const QString& candidate : {programDirectory + QStringLiteral("/../share/locale"),
                                   programDirectory + QStringLiteral("/../locale")}) {
    const QDir folder(candidate);
    for (const QString& language : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      if (QFileInfo::exists(
              folder.filePath(language + QStringLiteral("/LC_MESSAGES/quellmar.mo")))) {
        return folder.canonicalPath();
      }
    }
  }
  return installedLocaleDirectory();
}

void installTranslations(QCoreApplication& application) {
  bindTextCatalogue(
      QFile::encodeName(localeDirectoryFor(QCoreApplication::applicationDirPath())).toStdString());

  auto* qtOwn = new QTranslator(&application);
  if (qtOwn->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qtOwn);
  }
  // Installed last, asked first: Quellmar's catalogue, then Qt's own.
  QCoreApplication::installTranslator(new GettextTranslator(&application));
}

}  // namespace quellmar
