/*
 * Records what the shell asks of the host in plain fields that a test reads afterwards. Emitted
 * events and exit requests are kept under a mutex, so they can be read while another thread emits;
 * the window, dialog, instance and picker fields have no lock and belong to the test thread. The
 * folder picker either answers at once or parks its callback until close_picker() answers it, so a
 * test can look at the shell while a pick is still open.
 */
#pragma once
// A host that records what the shell asks of it, for driving the dispatcher without a window.

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.hpp"

namespace tavex {

class FakeHost : public platform::Host {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload_json));
  }
  void request_exit(int code) override {
    std::lock_guard lock(mutex_);
    // exit_at_once_ is left as it was, so a request_exit_at_once() that came earlier stays marked.
    exit_code_ = code;
  }
  void request_exit_at_once(int code) override {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
    exit_at_once_ = true;
  }
  void show_window() override { window_visible = true; }
  void hide_window() override { window_visible = false; }
  void focus_window() override { window_focused = true; }
  // Both instance calls go into one list in the order they came, so a test can check a release
  // followed by a claim.
  void release_instance() override { instance_calls.push_back("release"); }
  void claim_instance() override { instance_calls.push_back("claim"); }
  void message_dialog(std::string_view title, std::string_view text) override {
    dialogs.emplace_back(std::string(title), std::string(text));
  }
  // Answers with `picker_answer` at once, or with hold_picker set, keeps the picker open until
  // close_picker().
  void pick_folder(std::function<void(platform::PickedFolder)> done) override {
    ++pickers_shown;
    if (hold_picker) {
      // Only one held callback is kept; a second pick while holding replaces the first.
      open_picker = std::move(done);
      return;
    }
    done(picker_answer);
  }
  void close_picker() {
    // The callback is moved out and cleared before it runs, so a done() that opens a new held
    // picker keeps that one. With nothing open, done is empty and calling it throws
    // std::bad_function_call.
    auto done = std::move(open_picker);
    open_picker = nullptr;
    done(picker_answer);
  }
  std::vector<std::string> url_launcher() const override { return launcher; }

  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::optional<int> exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
  }
  // Whether the exit was asked for without the wait for the web view.
  bool exit_at_once() const {
    std::lock_guard lock(mutex_);
    return exit_at_once_;
  }

  bool window_visible = false;
  bool window_focused = false;
  std::vector<std::pair<std::string, std::string>> dialogs;
  std::vector<std::string> instance_calls;
  // By default the picker answers with an empty optional path.
  platform::PickedFolder picker_answer = std::optional<std::filesystem::path>();
  int pickers_shown = 0;
  bool hold_picker = false;
  std::function<void(platform::PickedFolder)> open_picker;
  // The launcher defaults to the `true` command, which exits without doing anything.
  std::vector<std::string> launcher = {"true"};

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::optional<int> exit_code_;
  bool exit_at_once_ = false;
};

}  // namespace tavex
