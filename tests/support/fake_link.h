// A line for tests: input given as timed chunks on a virtual clock, output collected. The
// title's pauses take no real time, and every wait is decided by the script alone.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "line/link.h"

namespace zoq::testing {

class FakeLink : public Link {
 public:
  using Ms = std::chrono::milliseconds;

  // `bytes` arrive `after` the previous chunk (or the start).
  FakeLink& Type(std::string bytes, Ms after = Ms(0)) {
    script_.push_back({after, std::move(bytes), std::nullopt});
    return *this;
  }
  // An outside event that a wait reports `after` the previous chunk.
  FakeLink& Event(LinkEvent event, Ms after = Ms(0)) {
    script_.push_back({after, {}, event});
    return *this;
  }
  // An outside event that the console finds at its next look, without waiting.
  void Raise(LinkEvent event) { raised_.push_back(event); }
  // When the script has run out a wait is a hang-up, unless the line is to stay quiet.
  void HangUpAtEnd(bool hang_up) { hang_up_at_end_ = hang_up; }
  // The line refuses output from this many bytes on.
  void FailSendsAfter(std::size_t bytes) { send_limit_ = bytes; }
  // The reader stops reading once it has this many bytes: the rest stays unsent, until the
  // virtual clock reaches `resumes` (none: never), when the line drains.
  void StallAfter(std::size_t bytes, std::optional<Clock::time_point> resumes = std::nullopt) {
    stall_at_ = bytes;
    resumes_ = resumes;
  }

  LinkEvent Wait(std::optional<Clock::time_point> deadline, std::size_t room,
                 std::string& input) override {
    if (!unsent_.empty() && resumes_ && (!deadline || *resumes_ <= *deadline) &&
        (script_.empty() || *resumes_ <= last_ + script_.front().after)) {
      now_ = std::max(now_, *resumes_);
      Resume();
      return LinkEvent::kDrained;
    }
    if (!raised_.empty()) {
      LinkEvent e = raised_.front();
      raised_.pop_front();
      return e;
    }
    if (script_.empty()) {
      if (deadline) {
        now_ = std::max(now_, *deadline);
        return LinkEvent::kTimeout;
      }
      return hang_up_at_end_ ? LinkEvent::kHangUp : LinkEvent::kTimeout;
    }
    Clock::time_point due = last_ + script_.front().after;
    // With no room, the next chunk waits for a read that takes it.
    if (room == 0 && !script_.front().event) {
      if (deadline) now_ = std::max(now_, *deadline);
      if (!deadline) ++waits_without_room_;
      return LinkEvent::kTimeout;
    }
    if (deadline && *deadline < due) {
      now_ = std::max(now_, *deadline);
      return LinkEvent::kTimeout;
    }
    now_ = std::max(now_, due);
    last_ = now_;
    Step& front = script_.front();
    if (front.event) {
      LinkEvent event = *front.event;
      script_.pop_front();
      return event;
    }
    // A read takes at most `room` bytes; the rest stays in the line.
    max_input_ = std::max(max_input_, std::min(room, front.bytes.size()));
    if (front.bytes.size() > room) {
      input += front.bytes.substr(0, room);
      front.bytes.erase(0, room);
      front.after = Ms(0);
      return LinkEvent::kInput;
    }
    input += front.bytes;
    script_.pop_front();
    return LinkEvent::kInput;
  }

  std::optional<LinkEvent> Pending() override {
    if (raised_.empty()) return std::nullopt;
    LinkEvent e = raised_.front();
    raised_.pop_front();
    return e;
  }

  bool Send(std::string_view bytes) override {
    if (send_limit_ && output_.size() + bytes.size() > *send_limit_) return false;
    sends_.emplace_back(bytes);
    if (stall_at_) {
      unsent_ += bytes;
      const std::size_t takes = output_.size() < *stall_at_ ? *stall_at_ - output_.size() : 0;
      output_ += unsent_.substr(0, std::min(takes, unsent_.size()));
      unsent_.erase(0, std::min(takes, unsent_.size()));
      return true;
    }
    output_ += bytes;
    return true;
  }
  std::size_t Unsent() const override { return unsent_.size(); }
  // A stalled reader takes nothing: the patience passes on the virtual clock.
  bool Drain(Clock::duration patience) override {
    if (unsent_.empty()) return true;
    if (resumes_ && *resumes_ <= now_ + patience) {
      now_ = std::max(now_, *resumes_);
      Resume();
      return true;
    }
    now_ += patience;
    return false;
  }

  Clock::time_point Now() override { return now_; }

  // What the reader got.
  const std::string& output() const { return output_; }
  const std::vector<std::string>& sends() const { return sends_; }
  Clock::duration elapsed() const { return now_ - Clock::time_point{}; }
  // The most bytes one read took, and the waits with no room and no deadline (a hang).
  std::size_t max_input() const { return max_input_; }
  int waits_without_room() const { return waits_without_room_; }

 private:
  void Resume() {
    output_ += unsent_;
    unsent_.clear();
    stall_at_.reset();
  }

  struct Step {
    Ms after;
    std::string bytes;
    std::optional<LinkEvent> event;
  };
  std::deque<Step> script_;
  std::deque<LinkEvent> raised_;
  Clock::time_point now_{};
  Clock::time_point last_{};
  bool hang_up_at_end_ = true;
  std::optional<std::size_t> send_limit_;
  std::optional<std::size_t> stall_at_;
  std::optional<Clock::time_point> resumes_;
  std::string unsent_;
  std::size_t max_input_ = 0;
  int waits_without_room_ = 0;
  std::string output_;
  std::vector<std::string> sends_;
};

}  // namespace zoq::testing
