#pragma once
// Everything of base/async in one include. Each header starts with its own usage note:
//   runtime.h   Runtime (io_context + named workers), block_on
//   task.h      spawn, TaskHandle (join, join_for, abort, is_finished, blocking_join)
//   channel.h   unbounded_channel, Sender, WeakSender, Receiver
//   oneshot.h   oneshot, OneshotSender, OneshotReceiver
//   watch.h     watch, WatchSender, WatchReceiver, WatchRef
//   broadcast.h Broadcast (one unbounded queue per subscriber)
//   notify.h    Notify (notify_one keeps one permit, notify_waiters)
//   mutex.h     Mutex<T> fair FIFO async mutex, MutexGuard
//   rwlock.h    RwLock<T> first-come-first-served, ReadGuard, WriteGuard
//   blocking.h  run_blocking, BlockingPool
//   guarded.h   Guarded<T> (std::mutex; the body cannot be a coroutine)
//   clock.h     Clock, SteadyClock, ManualClock, with_timeout, with_deadline
//   first_of.h  first_of (the first of several operations; no completed result dropped)
//   errors.h    Closed, TryRecvError, SendError, Elapsed, JoinError
//   thread_name.h  set_current_thread_name (cut to 15 bytes)
//
// Rules for coroutines with g++ 12:
// - Name it first. g++ 12 destroys twice any braced or aggregate temporary written inside
//   a co_await expression: a record or designated initialiser (`co_await send(Message{.content
//   = text})`, by value or by const&) and a capturing lambda (`co_await run_blocking([s] {...})`)
//   alike; the second destruction frees the same memory again. Write
//   `Message m{.content = text}; co_await send(std::move(m));` and
//   `auto job = [s] {...}; co_await run_blocking(job);`. A CTest source check
//   (tools/check_co_await.py) flags both shapes anywhere in the tree.
// - A coroutine lambda must outlive its coroutine: pass what it needs as parameters
//   (`rt.spawn([](Notify& n) -> awaitable<void> { co_await n.notified(); }(notify))`), never
//   through captures, unless the call is awaited or block_on'ed in the same full expression.
// - Never wait on a channel (or any operation whose result must not be lost) with Asio's
//   `a || b`: the loser's completed result is discarded. Use first_of or with_deadline.

#include "base/async/blocking.h"
#include "base/async/broadcast.h"
#include "base/async/channel.h"
#include "base/async/clock.h"
#include "base/async/errors.h"
#include "base/async/first_of.h"
#include "base/async/guarded.h"
#include "base/async/mutex.h"
#include "base/async/notify.h"
#include "base/async/oneshot.h"
#include "base/async/runtime.h"
#include "base/async/rwlock.h"
#include "base/async/task.h"
#include "base/async/thread_name.h"
#include "base/async/watch.h"
