// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "services/LaunchAtLoginController.h"
#include "support/FakeAuthenticator.h"
#include "support/FakeLoginItemService.h"
#include "tasks/VirtualTaskLoop.h"

namespace quellmar {
namespace {

using testing::FakeAuthenticator;
using testing::FakeLoginItemService;

// Reason given to the authenticator when turning launch at login off. kFailure is the fixed text
// shown whatever error the service reported.
const std::string kReason = "Stop launching Quellmar automatically at login.";
const std::string kFailure =
    "The login setting could not be changed. Check Login Items in System Settings and try again.";

// make builds fresh fakes and a controller for a starting status. set spawns the change task on
// the virtual loop, runs it until it finishes or waits on a prompt, and returns the handle so a
// test can cancel it.
class LaunchAtLoginControllerTest : public ::testing::Test {
 protected:
  void make(LoginItemStatus status) {
    service_ = std::make_shared<FakeLoginItemService>(status);
    authenticator_ = std::make_shared<FakeAuthenticator>();
    controller_ = LaunchAtLoginController::create(service_, authenticator_);
  }

  TaskHandle set(bool enabled) {
    auto handle = spawn(loop_, controller_->setLaunchAtLogin(enabled));
    // Returns while the task is still waiting on an unanswered prompt, so tests can check the
    // in-between state.
    loop_.runUntilIdle();
    return handle;
  }

  VirtualTaskLoop loop_;
  std::shared_ptr<FakeLoginItemService> service_;
  std::shared_ptr<FakeAuthenticator> authenticator_;
  std::shared_ptr<LaunchAtLoginController> controller_;
};

// The status is read once at creation and then cached. A change in the service shows only after
// refreshStatus.
TEST_F(LaunchAtLoginControllerTest, ReadsTheStatusOnceWhenCreated) {
  make(LoginItemStatus::needsApproval);
  EXPECT_EQ(service_->statusReads, 1);
  EXPECT_EQ(controller_->status(), LoginItemStatus::needsApproval);
  EXPECT_FALSE(controller_->isChanging());
  EXPECT_FALSE(controller_->error());

  service_->current = LoginItemStatus::enabled;
  EXPECT_EQ(controller_->status(), LoginItemStatus::needsApproval);
  controller_->refreshStatus();
  EXPECT_EQ(controller_->status(), LoginItemStatus::enabled);
}

TEST_F(LaunchAtLoginControllerTest, NeedsBothServices) {
  auto service = std::make_shared<FakeLoginItemService>(LoginItemStatus::disabled);
  // create throws invalid_argument when either service is null.
  EXPECT_THROW(LaunchAtLoginController::create(service, nullptr), std::invalid_argument);
  EXPECT_THROW(LaunchAtLoginController::create(nullptr, std::make_shared<FakeAuthenticator>()),
               std::invalid_argument);
}

// Enabled or needsApproval when turning on, disabled when turning off, and unavailable either way
// are all no-ops: no prompt, no request and no changed notification.
TEST_F(LaunchAtLoginControllerTest, ChangesNothingWhenThereIsNothingToChange) {
  const struct {
    LoginItemStatus status;
    bool wanted;
  } cases[] = {
      {LoginItemStatus::enabled, true},      {LoginItemStatus::needsApproval, true},
      {LoginItemStatus::disabled, false},    {LoginItemStatus::unavailable, true},
      {LoginItemStatus::unavailable, false},
  };
  for (const auto& c : cases) {
    // Packs the status and the wanted value into one number that differs per case, for the trace.
    SCOPED_TRACE(static_cast<int>(c.status) * 2 + c.wanted);
    make(c.status);
    int notifications = 0;
    // Counts changed notifications raised during set.
    auto connection = controller_->changed.connect([&] { ++notifications; });
    set(c.wanted);
    EXPECT_TRUE(authenticator_->reasons().empty());
    EXPECT_TRUE(service_->requests.empty());
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(controller_->status(), c.status);
  }
}

// Turning on needs no authentication: one request for true is made and the status becomes enabled
// at once.
TEST_F(LaunchAtLoginControllerTest, TurningOnRegistersWithoutAskingAnyone) {
  make(LoginItemStatus::disabled);
  set(true);
  EXPECT_TRUE(authenticator_->reasons().empty());
  EXPECT_EQ(service_->requests, std::vector<bool>{true});
  EXPECT_EQ(controller_->status(), LoginItemStatus::enabled);
  EXPECT_FALSE(controller_->isChanging());
  EXPECT_FALSE(controller_->error());
}

// Turning off first prompts with kReason and requests nothing until the answer. A yes leads to a
// single request for false and the status disabled.
TEST_F(LaunchAtLoginControllerTest, TurningOffAsksTheOwnerFirst) {
  for (const auto status : {LoginItemStatus::enabled, LoginItemStatus::needsApproval}) {
    make(status);
    set(false);
    EXPECT_EQ(authenticator_->reasons(), std::vector<std::string>{kReason});
    EXPECT_TRUE(controller_->isChanging()) << "the toggle stays disabled while the prompt is up";
    EXPECT_TRUE(service_->requests.empty());

    authenticator_->answer(true);
    loop_.runUntilIdle();
    EXPECT_EQ(service_->requests, std::vector<bool>{false});
    EXPECT_EQ(controller_->status(), LoginItemStatus::disabled);
    EXPECT_FALSE(controller_->isChanging());
    EXPECT_FALSE(controller_->error());
  }
}

// A refusal is the owner's own choice, so no error is recorded.
TEST_F(LaunchAtLoginControllerTest, ARefusedPromptLeavesItRegisteredWithoutAMessage) {
  make(LoginItemStatus::enabled);
  set(false);
  authenticator_->answer(false);
  loop_.runUntilIdle();
  EXPECT_TRUE(service_->requests.empty());
  EXPECT_EQ(controller_->status(), LoginItemStatus::enabled);
  EXPECT_FALSE(controller_->isChanging());
  EXPECT_FALSE(controller_->error());
}

// When nobody can be asked, the error is unavailableAuthenticationMessage for that exact outcome,
// and the item stays registered.
TEST_F(LaunchAtLoginControllerTest, WhenNobodyCanBeAskedItStaysRegisteredAndSaysWhy) {
  for (const auto outcome : {AuthenticationOutcome::noAuthenticationAgent,
                             AuthenticationOutcome::noAuthenticationService}) {
    make(LoginItemStatus::enabled);
    set(false);
    authenticator_->answer(outcome);
    loop_.runUntilIdle();
    EXPECT_TRUE(service_->requests.empty());
    EXPECT_EQ(controller_->status(), LoginItemStatus::enabled);
    EXPECT_FALSE(controller_->isChanging());
    EXPECT_EQ(controller_->error(), unavailableAuthenticationMessage(outcome));
  }
}

// Cancelling the task before the answer means a later yes must not unregister anything.
TEST_F(LaunchAtLoginControllerTest, ACancelledTaskDoesNotUnregisterEvenAfterAYes) {
  make(LoginItemStatus::enabled);
  auto handle = set(false);
  handle.cancel();
  authenticator_->answer(true);
  loop_.runUntilIdle();
  EXPECT_TRUE(service_->requests.empty());
  EXPECT_EQ(controller_->status(), LoginItemStatus::enabled);
  EXPECT_FALSE(controller_->isChanging());
}

// A second set(false) while the first prompt is open starts no new prompt and does not cancel the
// first. A single yes then gives exactly one request.
TEST_F(LaunchAtLoginControllerTest, OneChangeAtATime) {
  make(LoginItemStatus::enabled);
  set(false);
  set(false);
  EXPECT_EQ(authenticator_->reasons().size(), 1u);
  EXPECT_EQ(authenticator_->cancelCount(), 0) << "the first prompt stays up";
  authenticator_->answer(true);
  loop_.runUntilIdle();
  EXPECT_EQ(service_->requests, std::vector<bool>{false});
}

// The service's own failure text is never shown. The status stays as it was, a refresh keeps the
// message, and only the start of the next change clears it.
TEST_F(LaunchAtLoginControllerTest, AFailedChangeShowsTheFixedMessageUntilTheNextChange) {
  make(LoginItemStatus::disabled);
  service_->failure = "Permission denied";
  set(true);
  ASSERT_TRUE(controller_->error());
  EXPECT_EQ(*controller_->error(), kFailure);
  EXPECT_EQ(controller_->status(), LoginItemStatus::disabled);
  EXPECT_FALSE(controller_->isChanging());

  controller_->refreshStatus();
  EXPECT_TRUE(controller_->error()) << "a refresh keeps the message";

  // With the failure gone and the status refreshed to enabled, the next set(false) is a real
  // change that prompts.
  service_->failure.reset();
  service_->current = LoginItemStatus::enabled;
  controller_->refreshStatus();
  set(false);
  EXPECT_FALSE(controller_->error()) << "the next change clears it as it starts";
  EXPECT_TRUE(controller_->isChanging());
}

// Releasing the last owner of the controller cancels its open prompt once. The pending task then
// ends without any request, leaving no live tasks.
TEST_F(LaunchAtLoginControllerTest, ForgettingTheControllerClosesItsPrompt) {
  make(LoginItemStatus::enabled);
  set(false);
  ASSERT_TRUE(authenticator_->hasOpenPrompt());
  controller_.reset();
  EXPECT_EQ(authenticator_->cancelCount(), 1);
  loop_.runUntilIdle();
  EXPECT_TRUE(service_->requests.empty());
  EXPECT_EQ(loop_.liveTaskCount(), 0u);
}

}  // namespace
}  // namespace quellmar
