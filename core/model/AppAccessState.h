// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace quellmar {

// What the App Lock page shows beside each protected app.
class AppAccessState {
 public:
  enum class Kind {
    untilDeadline,
    protectionOff,
    locked,
    authenticating,
    opening,
    untilLeave,
    untilManualLock,
    afterLeaving,
  };

  static AppAccessState untilDeadline(double deadline) { return {Kind::untilDeadline, deadline}; }
  static AppAccessState protectionOff() { return {Kind::protectionOff, 0}; }
  static AppAccessState locked() { return {Kind::locked, 0}; }
  static AppAccessState authenticating() { return {Kind::authenticating, 0}; }
  static AppAccessState opening() { return {Kind::opening, 0}; }
  static AppAccessState untilLeave() { return {Kind::untilLeave, 0}; }
  static AppAccessState untilManualLock() { return {Kind::untilManualLock, 0}; }
  static AppAccessState afterLeaving() { return {Kind::afterLeaving, 0}; }

  Kind kind() const { return kind_; }
  // Only meaningful for untilDeadline.
  double deadline() const { return deadline_; }

  std::string label(double now) const;

  // Same case, and for untilDeadline equal deadlines as numbers (a NaN deadline equals nothing).
  friend bool operator==(const AppAccessState& a, const AppAccessState& b);

 private:
  AppAccessState(Kind kind, double deadline) : kind_(kind), deadline_(deadline) {}
  Kind kind_;
  double deadline_;
};

}  // namespace quellmar
