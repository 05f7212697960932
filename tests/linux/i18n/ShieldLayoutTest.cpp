// SPDX-License-Identifier: GPL-3.0-or-later
// The shield's layout follows its text: with the longest messages the coordinator sends, in
// English, in German and in an expanded pseudo-locale, on a small screen and on a 4K one with
// fonts twice as large, every label is as tall as its text needs at the width it is given, every
// button and the status line as wide as their text, and all of it lies inside the shield.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdlib>
#include <string>
#include <vector>

#include "LanguageSwitch.h"
#include "coordinator/AuthenticationOutcome.h"
#include "services/shield/ShieldPresentation.h"
#include "text/QtTranslation.h"
#include "ui/shield/AppShieldView.h"
#include "ui/shield/ShieldStatusLine.h"

namespace quellmar::testing {
namespace {

// The long name of a real app, as the shield's title and button show it.
const QString kAppName = QStringLiteral("LibreOffice Impress");

// Every message the coordinator puts on the shield, beside the two unavailable-authentication
// ones it takes from unavailableAuthenticationMessage().
const char* const kMessages[] = {
    ShieldPresentation::kInitialMessage,
    "Confirm it\u2019s you in the system prompt to open {name}.",
    "Confirm in the system authentication prompt.",
    "Click Unlock {name} to bring the authentication prompt forward.",
    "{name} stays locked. Try again when you're ready.",
    "The app could not be hidden. Authenticate to continue.",
};

std::vector<QString> shieldMessages() {
  std::vector<QString> messages;
  const std::string name = kAppName.toStdString();
  for (const char* message : kMessages) {
    messages.push_back(QString::fromStdString(fillText(tx(message), {{"name", name}})));
  }
  for (const auto outcome : {AuthenticationOutcome::noAuthenticationService,
                             AuthenticationOutcome::noAuthenticationAgent}) {
    messages.push_back(QString::fromStdString(unavailableAuthenticationMessage(outcome).value()));
  }
  return messages;
}

// A text about 40 % longer, as many languages are: every letter accented (taller glyphs) and two
// in five doubled, inside ⟦ ⟧. Placeholders (%1, {name}) and markup stay as they are.
QString expanded(const QString& text) {
  static const QString plain = QStringLiteral("aeiouycnsAEIOUYCNS");
  static const QString accented = QStringLiteral("åéîöüýçñšÅÉÎÖÜÝÇÑŠ");
  QString out = QStringLiteral("⟦");
  int letters = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const auto keepUntil = [&](QChar end) {
      const qsizetype close = text.indexOf(end, i);
      if (close < 0) {
        return false;
      }
      out += text.mid(i, close - i + 1);
      i = close;
      return true;
    };
    if ((c == u'{' && keepUntil(u'}')) || (c == u'<' && keepUntil(u'>'))) {
      continue;
    }
    if (c == u'%' && i + 1 < text.size() && text[i + 1].isDigit()) {
      out += text.mid(i, 2);
      ++i;
      continue;
    }
    const qsizetype at = plain.indexOf(c);
    const QChar shown = at >= 0 ? accented[at] : c;
    out += shown;
    if (c.isLetter() && (++letters % 5 == 0 || letters % 5 == 2)) {
      out += shown;
    }
  }
  return out + QStringLiteral("⟧");
}

// Writes, under `directory`, a catalogue for the language "qpx" that answers every message of the
// pseudo-locale catalogue `source` (a .mo file that holds each template text) with its expanded
// English text. The entries keep their order, so the catalogue stays sorted.
bool writeExpandedCatalogue(const QString& source, const QString& directory) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    return false;
  }
  const QByteArray mo = in.readAll();
  const auto word = [&mo](qsizetype at) {
    return at + 4 <= mo.size() ? qFromLittleEndian<quint32>(mo.constData() + at) : 0u;
  };
  if (word(0) != 0x950412deu) {
    return false;
  }
  const quint32 count = word(8);
  const quint32 originals = word(12);
  const quint32 translations = word(16);
  std::vector<QByteArray> ids;
  std::vector<QByteArray> strings;
  for (quint32 i = 0; i < count; ++i) {
    const QByteArray id = mo.mid(word(originals + 8 * i + 4), word(originals + 8 * i));
    QByteArray string = mo.mid(word(translations + 8 * i + 4), word(translations + 8 * i));
    if (!id.isEmpty()) {
      // A plural entry holds its forms one after another, each ended by a NUL.
      QList<QByteArray> forms = id.split('\0');
      for (QByteArray& form : forms) {
        form = expanded(QString::fromUtf8(form)).toUtf8();
      }
      string = forms.join('\0');
    }
    ids.push_back(id);
    strings.push_back(string);
  }

  QByteArray out;
  const auto put = [&out](quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
  };
  const quint32 header = 28;
  put(0x950412deu);
  put(0);
  put(count);
  put(header);
  put(header + 8 * count);
  put(0);  // no hash table: gettext searches the sorted originals
  put(header + 16 * count);
  quint32 offset = header + 16 * count;
  for (const auto* table : {&ids, &strings}) {
    for (const QByteArray& text : *table) {
      put(static_cast<quint32>(text.size()));
      put(offset);
      offset += static_cast<quint32>(text.size()) + 1;
    }
  }
  for (const auto* table : {&ids, &strings}) {
    for (const QByteArray& text : *table) {
      out.append(text);
      out.append('\0');
    }
  }
  const QString folder = directory + QStringLiteral("/qpx/LC_MESSAGES");
  QFile file(folder + QStringLiteral("/quellmar.mo"));
  return QDir().mkpath(folder) && file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

// What does not fit, one line each; empty when everything does.
std::vector<std::string> clippedParts(QWidget& view) {
  std::vector<std::string> problems;
  const auto note = [&problems](const QWidget* widget, const QString& text, const char* what,
                                int needed, int given) {
    problems.push_back(widget->objectName().toStdString() + " \"" + text.toStdString() +
                       "\": " + what + " needs " + std::to_string(needed) + ", has " +
                       std::to_string(given));
  };
  const auto inside = [&](QWidget* widget, const QString& text) {
    const QRect placed(widget->mapTo(&view, QPoint(0, 0)), widget->size());
    if (!view.rect().contains(placed)) {
      note(widget, text, "to lie inside the shield, bottom", placed.bottom(), view.height());
    }
  };
  for (QLabel* label : view.findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) {
      continue;
    }
    const int needed = label->heightForWidth(label->width());
    if (needed > label->height()) {
      note(label, label->text(), "height", needed, label->height());
    }
    inside(label, label->text());
  }
  for (QPushButton* button : view.findChildren<QPushButton*>()) {
    const QSize needed = button->sizeHint();
    if (needed.width() > button->width()) {
      note(button, button->text(), "width", needed.width(), button->width());
    }
    if (needed.height() > button->height()) {
      note(button, button->text(), "height", needed.height(), button->height());
    }
    inside(button, button->text());
  }
  for (ShieldStatusLine* status : view.findChildren<ShieldStatusLine*>()) {
    const QSize needed = status->sizeHint();
    if (needed.width() > status->width()) {
      note(status, status->visibleText(), "width", needed.width(), status->width());
    }
    if (needed.height() > status->height()) {
      note(status, status->visibleText(), "height", needed.height(), status->height());
    }
    inside(status, status->visibleText());
  }
  return problems;
}

struct Screen {
  const char* name;
  QSize size;
  double fontScale;  // a 4K screen at 192 dpi shows every font twice as many pixels tall
};

struct Language {
  const char* name;
  std::string directory;  // empty: the English of the sources
  std::string code;
};

class ShieldLayoutTest : public ::testing::Test {
 protected:
  void TearDown() override {
    useSourceLanguage();
    QApplication::setFont(font_);
  }
  QFont font_ = QApplication::font();
};

TEST_F(ShieldLayoutTest, EveryTextFitsInEveryLanguageOnSmallAndLargeScreens) {
  QTemporaryDir pseudo;
  ASSERT_TRUE(pseudo.isValid());
  ASSERT_TRUE(writeExpandedCatalogue(
      QStringLiteral(QUELLMAR_PSEUDO_LOCALE_DIR "/qps/LC_MESSAGES/quellmar.mo"), pseudo.path()));

  const Screen screens[] = {{"800x600", {800, 600}, 1.0}, {"3840x2160", {3840, 2160}, 2.0}};
  const Language languages[] = {{"English", "", ""},
                                {"German", QUELLMAR_LOCALE_BUILD_DIR, "de"},
                                {"pseudo-locale", pseudo.path().toStdString(), "qpx"}};
  const char* const shots = std::getenv("QUELLMAR_SHIELD_LAYOUT_SHOTS");
  const QFont base = font_;
  for (const Language& language : languages) {
    if (language.directory.empty()) {
      useSourceLanguage();
    } else {
      useLanguage(language.directory, language.code);
    }
    const auto messages = shieldMessages();
    if (!language.directory.empty()) {
      // The table above names messages the catalogue still has: each one is translated.
      useSourceLanguage();
      const auto english = shieldMessages();
      useLanguage(language.directory, language.code);
      for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_NE(messages[i], english[i])
            << language.name << " has no text for: " << english[i].toStdString();
      }
    }
    for (const Screen& screen : screens) {
      QFont font = base;
      font.setPointSizeF(base.pointSizeF() * screen.fontScale);
      // The shield sizes its texts from the application's font when it is made.
      QApplication::setFont(font);
      for (const bool authenticating : {false, true}) {
        for (const QString& message : messages) {
          SCOPED_TRACE(std::string(language.name) + ", " + screen.name +
                       (authenticating ? ", authenticating: " : ": ") + message.toStdString());
          ShieldPresentation presentation;
          presentation.setAppName(kAppName);
          presentation.setMessage(message);
          presentation.setIsAuthenticating(authenticating);
          AppShieldView view(presentation, true);
          view.resize(screen.size);
          view.show();
          QApplication::processEvents();
          EXPECT_EQ(clippedParts(view), std::vector<std::string>{});
          if (shots && message == messages.back() && !authenticating) {
            view.grab().save(QStringLiteral("%1/shield-%2-%3.png")
                                 .arg(QString::fromLocal8Bit(shots),
                                      QString::fromLatin1(language.name),
                                      QString::fromLatin1(screen.name)));
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace quellmar::testing
