#pragma once
// Error values of base/async. Each has to_string() (zun::DisplayError), so they format with fmt.
//
//   std::expected<T, TryRecvError> r = rx.try_recv();
//   if (!r && r.error().kind == TryRecvError::Kind::Closed) ...
//   std::expected<T, JoinError> j = co_await handle.join();
//   if (!j) log->warn("task ended: {}", j.error());   // "task was aborted", "boom", ...

#include <string>
#include <utility>

namespace zun::async {

// The other side of a channel, oneshot or watch is gone (or the channel was closed).
struct Closed {
  std::string to_string() const { return "channel closed"; }
  friend bool operator==(const Closed&, const Closed&) = default;
};

struct TryRecvError {
  enum class Kind { Empty, Closed };
  Kind kind;

  bool empty() const { return kind == Kind::Empty; }
  bool closed() const { return kind == Kind::Closed; }
  std::string to_string() const { return kind == Kind::Empty ? "channel empty" : "channel closed"; }
  friend bool operator==(const TryRecvError&, const TryRecvError&) = default;
};

// A send into a closed channel hands the value back.
template <class T>
struct SendError {
  T value;
  std::string to_string() const { return "channel closed"; }
};

// with_timeout's deadline came first.
struct Elapsed {
  std::string to_string() const { return "deadline has elapsed"; }
  friend bool operator==(const Elapsed&, const Elapsed&) = default;
};

// Why a task (TaskHandle::join) or a blocking job (run_blocking) gave no value.
struct JoinError {
  enum class Kind {
    Aborted,   // abort() took effect before the task returned
    Failed,    // it ended by an exception; message is its what()
    TimedOut,  // join_for's deadline came first; the task keeps running
    NoTask,    // empty handle, or the result was already taken by an earlier join
  };
  Kind kind;
  std::string message;

  static JoinError aborted() { return {Kind::Aborted, "task was aborted"}; }
  static JoinError failed(std::string what) { return {Kind::Failed, std::move(what)}; }
  static JoinError timed_out() { return {Kind::TimedOut, "timed out waiting for the task"}; }
  static JoinError no_task() { return {Kind::NoTask, "no task result to join"}; }

  bool is_aborted() const { return kind == Kind::Aborted; }
  bool is_failed() const { return kind == Kind::Failed; }
  bool is_timed_out() const { return kind == Kind::TimedOut; }
  std::string to_string() const { return message; }
  friend bool operator==(const JoinError&, const JoinError&) = default;
};

}  // namespace zun::async
