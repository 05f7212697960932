// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shield/AppShieldView.h"

#include <QFontInfo>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "services/shield/ShieldPresentation.h"
#include "services/shield/ShieldTexts.h"
#include "text/QtTranslation.h"
#include "ui/shield/ShieldAccessibility.h"
#include "ui/shield/ShieldStatusLine.h"
#include "ui/shield/ShieldStyle.h"
#include "ui/shield/ShieldSymbolBadge.h"
#include "ui/shield/ShieldTextLabel.h"

namespace quellmar {
namespace {

// The outer margin around the whole column, in pixels.
constexpr int kPadding = 40;
constexpr int kSpacing = 18;
constexpr int kTextSpacing = 10;
constexpr int kButtonSpacing = 12;
constexpr int kFootnoteGap = 4;
// Line lengths, in multiples of the body text's size, so the column keeps its shape whatever the
// font and its size: a short title stays on one line, a long message wraps at about 40 letters.
constexpr double kTitleEms = 23.0;
// At a 15 px body font this caps the message at 285 px.
constexpr double kMessageEms = 19.0;
constexpr double kFootnoteEms = 18.0;
// Lower bound on the primary button's width: 14.7 × 15 px rounds to 221 px.
constexpr double kButtonEms = 14.7;

// The #AARRGGBB form keeps alpha in the style sheet, which the disabled colours and the focus ring
// need.
QString css(const QColor& color) {
  return color.name(QColor::HexArgb);
}

// Fills %1 to %6 with the accent, a hover colour 12% lighter, a pressed colour 15% darker, the
// accent at 35% alpha for disabled, primary text at 55% alpha, and translucent white for the focus
// border. The back button is drawn as a link in the accent colour.
QString buttonStyle() {
  QColor hover = shieldstyle::accent().lighter(112);
  QColor pressed = shieldstyle::accent().darker(115);
  QColor disabled = shieldstyle::accent();
  disabled.setAlphaF(0.35);
  QColor disabledText = shieldstyle::primaryText();
  disabledText.setAlphaF(0.55);
  return QStringLiteral(
             "QPushButton#shieldPrimaryButton { background: %1; color: white; border: none;"
             " border-radius: 9px; padding: 0 18px; min-height: 40px; font-weight: 600; }"
             "QPushButton#shieldPrimaryButton:hover { background: %2; }"
             "QPushButton#shieldPrimaryButton:pressed { background: %3; }"
             "QPushButton#shieldPrimaryButton:focus { border: 2px solid %6; }"
             "QPushButton#shieldPrimaryButton:disabled { background: %4; color: %5; }"
             "QPushButton#shieldBackButton { background: transparent; color: %1; border: none;"
             " min-height: 28px; padding: 0 8px; }"
             "QPushButton#shieldBackButton:hover { color: %2; text-decoration: underline; }"
             "QPushButton#shieldBackButton:focus { text-decoration: underline; }")
      .arg(css(shieldstyle::accent()), css(hover), css(pressed), css(disabled), css(disabledText),
           css(QColor(255, 255, 255, 110)));
}

// Returns the pointer it was given, so a label can be created and set up in one expression.
// Plain-text format shows app names literally even when they contain markup characters.
QLabel* makeLabel(QLabel* label, const char* name, const QFont& font, const QColor& color) {
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(font);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

}  // namespace

AppShieldView::AppShieldView(ShieldPresentation& presentation, bool reduceMotion, QWidget* parent)
    : QWidget(parent), presentation_(presentation), reduceMotion_(reduceMotion) {
  // Installed before any child is created, so the title, status line and badge get their shield
  // roles as soon as their accessible interfaces are first made.
  installShieldAccessibility();
  setObjectName(QStringLiteral("appShieldView"));
  // With auto-fill on, the palette's Window colour paints the shield background behind all the
  // children.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, shieldstyle::background());
  palette.setColor(QPalette::WindowText, shieldstyle::primaryText());
  setPalette(palette);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSpacing(kSpacing);
  // This stretch and the one at the end split the spare height equally, centring the column
  // vertically.
  layout->addStretch(1);

  symbol_ = new ShieldSymbolBadge(reduceMotion, this);
  layout->addWidget(symbol_, 0, Qt::AlignHCenter);

  // Wrapped texts have a maximum width only, and are measured at the width they are given
  // (ShieldTextLabel): nothing here has a fixed width or height.
  const QFont body = shieldstyle::bodyFont(font());
  // em is the body font's pixel size; ems() rounds to the nearest pixel, e.g. with em = 15, 19 ems
  // gives 285 and 14.7 ems gives 220.5 + 0.5 = 221.
  const int em = QFontInfo(body).pixelSize();
  const auto ems = [em](double count) { return static_cast<int>(count * em + 0.5); };
  auto* texts = new QWidget(this);
  auto* textLayout = new QVBoxLayout(texts);
  textLayout->setContentsMargins(0, 0, 0, 0);
  textLayout->setSpacing(kTextSpacing);
  // A ShieldTitleLabel rather than a plain ShieldTextLabel, so the accessibility factory announces
  // the title as a heading.
  title_ = makeLabel(new ShieldTitleLabel(texts), "shieldTitle", shieldstyle::title2Font(font()),
                     shieldstyle::primaryText());
  title_->setMaximumWidth(ems(kTitleEms));
  message_ =
      makeLabel(new ShieldTextLabel(texts), "shieldMessage", body, shieldstyle::secondaryText());
  message_->setMaximumWidth(ems(kMessageEms));
  textLayout->addWidget(title_, 0, Qt::AlignHCenter);
  textLayout->addWidget(message_, 0, Qt::AlignHCenter);
  layout->addWidget(texts);

  status_ = new ShieldStatusLine(reduceMotion, this);
  layout->addWidget(status_);

  auto* buttons = new QWidget(this);
  auto* buttonLayout = new QVBoxLayout(buttons);
  buttonLayout->setContentsMargins(0, 0, 0, 0);
  buttonLayout->setSpacing(kButtonSpacing);
  // The style sheet sits on the buttons' container, so it reaches only these two buttons, which
  // its rules select by object name.
  buttons->setStyleSheet(buttonStyle());
  primary_ = new QPushButton(buttons);
  primary_->setObjectName(QStringLiteral("shieldPrimaryButton"));
  primary_->setFont(body);
  primary_->setCursor(Qt::PointingHandCursor);
  // At least the usual width; wider when its text needs it.
  primary_->setMinimumWidth(ems(kButtonEms));
  // The back button's text is fixed; the primary button's text comes from refresh().
  back_ = new QPushButton(qtx("Back to Quellmar"), buttons);
  back_->setObjectName(QStringLiteral("shieldBackButton"));
  back_->setFont(body);
  back_->setCursor(Qt::PointingHandCursor);
  buttonLayout->addWidget(primary_, 0, Qt::AlignHCenter);
  buttonLayout->addWidget(back_, 0, Qt::AlignHCenter);
  layout->addWidget(buttons, 0, Qt::AlignHCenter);

  auto* footnote =
      makeLabel(new ShieldTextLabel(qtx("Your system verifies your identity. Quellmar never sees "
                                        "your password."),
                                    this),
                "shieldFootnote", shieldstyle::captionFont(font()), shieldstyle::secondaryText());
  footnote->setMaximumWidth(ems(kFootnoteEms));
  layout->addSpacing(kFootnoteGap);
  layout->addWidget(footnote, 0, Qt::AlignHCenter);
  layout->addStretch(1);

  // Return is the default action and Escape the cancel action. click() does nothing while a
  // button is disabled, so Return cannot start a second prompt while one is open.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    // Both the main Return key and the keypad Enter trigger the primary button.
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, primary_,
            &QPushButton::click);
  }
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, back_,
          &QPushButton::click);
  // The buttons only hand off to the presentation; ShieldPresentation::run carries out the action
  // passed to it.
  connect(primary_, &QPushButton::clicked, this,
          [this] { ShieldPresentation::run(presentation_.authenticate); });
  connect(back_, &QPushButton::clicked, this,
          [this] { ShieldPresentation::run(presentation_.returnToDesktop); });

  // All three signals lead to a full refresh, so every widget is always derived from the
  // presentation's current state.
  connect(&presentation_, &ShieldPresentation::appNameChanged, this, &AppShieldView::refresh);
  connect(&presentation_, &ShieldPresentation::messageChanged, this, &AppShieldView::refresh);
  connect(&presentation_, &ShieldPresentation::isAuthenticatingChanged, this,
          &AppShieldView::refresh);
  // Filled before the first show, so the panel never appears with empty texts, and the primary
  // action starts with keyboard focus.
  refresh();
  primary_->setFocus();
}

// Authenticating shows the key symbol, starts the status line's waiting state and disables the
// primary button; otherwise it shows the filled lock and enables the button. Titles and button
// text come from ShieldTexts::of.
void AppShieldView::refresh() {
  const QString& name = presentation_.appName();
  const bool authenticating = presentation_.isAuthenticating();
  const auto texts = ShieldTexts::of(name, presentation_.message(), authenticating);
  symbol_->setSymbol(authenticating ? ShieldSymbol::key : ShieldSymbol::lockFill);
  title_->setText(texts.title);
  message_->setText(texts.message);
  status_->setAuthenticating(authenticating);
  primary_->setText(texts.primary);
  primary_->setEnabled(!authenticating);
}

}  // namespace quellmar
