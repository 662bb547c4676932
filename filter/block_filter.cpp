#include "filter/block_filter.h"

#include "filter/check.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvale {
namespace {

// Tells the processor that this thread is waiting in a loop (so that the
// other thread on its core runs faster and the loop draws less power).
inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Empties `text`, giving its memory back when it holds more than kKeptRoom:
// the start of a line read ahead or the texts of a block's slots are short
// in the common case and reuse their room; a long line's would stay with
// the thread for the rest of the run, beside its buffers.
void empty(std::string& text) {
  if (text.capacity() > kKeptRoom) {
    std::string().swap(text);
  } else {
    text.clear();
  }
}

// Whether a waiting worker may spin. Spinning pays only where every worker
// has a processor of its own: on a machine whose processors are busy with
// other work, or under a CPU quota, a spinning worker takes the time of the
// worker whose turn it is. A worker sees that in its own spin: a gap in it
// means the system ran something else on its processor. From then on, for
// a while, workers sleep at once when their turn has not come.
class SpinGate {
 public:
  using Clock = std::chrono::steady_clock;

  bool open() const {
    return Clock::now().time_since_epoch().count() >=
           shut_until_.load(std::memory_order_relaxed);
  }

  // The spin that saw `gap` between two looks at the clock. Each time the
  // gate shuts, it stays shut twice as long as the time before: where the
  // system keeps taking the processors (a quota, a busy machine), spinning
  // soon stops for good.
  void saw(Clock::duration gap, Clock::time_point now) {
    if (gap <= kPreempted) return;
    unsigned times = shut_times_.fetch_add(1, std::memory_order_relaxed);
    shut_until_.store(
        (now + kShut * (1u << std::min(times, 12u))).time_since_epoch().count(),
        std::memory_order_relaxed);
  }

 private:
  // Longer than a look at the clock takes by far, shorter than the time a
  // system gives another thread in its place.
  static constexpr std::chrono::microseconds kPreempted{250};
  static constexpr std::chrono::milliseconds kShut{50};
  std::atomic<Clock::rep> shut_until_{0};
  std::atomic<unsigned> shut_times_{0};
};

// Where a worker sleeps until the word of its turn changes. On Linux it is
// the word's own wait, which the standard library builds on the system's
// futex. Elsewhere (Windows) libstdc++ 12 builds that wait on a condition
// variable whose waiter looks at the word outside the lock: a wake-up that
// comes in between is lost and the worker sleeps for ever (seen under
// Wine, under load). There each word has a lock and a condition variable of
// its own, the word looked at under the lock.
class Sleepers {
 public:
  explicit Sleepers(unsigned words)
#ifndef __linux__
      : places_(new Place[words])
#endif
  {
    (void)words;
  }

  // Sleeps until `word` (the `index`th) no longer holds `given`, or wakes
  // for nothing now and then.
  void sleep(std::atomic<std::uint64_t>& word, unsigned index,
             std::uint64_t given) {
#ifdef __linux__
    (void)index;
    word.wait(given, std::memory_order_acquire);
#else
    Place& place = places_[index];
    std::unique_lock<std::mutex> lock(place.mutex);
    place.woken.wait(lock, [&] {
      return word.load(std::memory_order_acquire) != given;
    });
#endif
  }

  // Wakes whoever sleeps on `word` (the `index`th), which has just changed.
  void wake(std::atomic<std::uint64_t>& word, unsigned index) {
#ifdef __linux__
    (void)index;
    word.notify_all();
#else
    (void)word;
    Place& place = places_[index];
    // Taken once, the lock is past any sleeper's look at the word.
    { std::lock_guard<std::mutex> lock(place.mutex); }
    place.woken.notify_all();
#endif
  }

 private:
#ifndef __linux__
  struct Place {
    std::mutex mutex;
    std::condition_variable woken;
  };
  std::unique_ptr<Place[]> places_;
#endif
};

// A turn that goes from block to block, in input order, each block's
// worker waiting on its own word: passing the turn wakes only the worker
// whose block is next. Once the run stops, no turn is given any more.
// Turns come thousands of times a second, and waking a sleeping thread
// costs tens of microseconds: a worker spins a short while before it
// sleeps, while the gate lets it, and one whose turn is blocks away sleeps
// through most of the turns before it first, timed by how long turns last,
// so that nobody needs to wake it. (Waking the worker after next early, so
// that it spins when its turn comes, did not pay here, and cost much on a
// loaded machine.) The blocks waited for are at most `workers` apart, each
// with a word of its own.
class Turn {
 public:
  Turn(unsigned workers, SpinGate& gate)
      : workers_(workers),
        next_(new std::atomic<std::uint64_t>[workers]),
        sleepers_(workers),
        gate_(gate) {
    for (unsigned i = 0; i < workers; ++i) next_[i].store(i == 0 ? 0 : kNone);
  }

  // The turns go round the first `workers` words.
  void share_among(unsigned workers) { workers_ = workers; }

  // Waits until it is `block`'s turn, spinning first (see kSpin) while the
  // gate is open. False once the run has stopped.
  bool wait_for(std::uint64_t block) {
    std::atomic<std::uint64_t>& word = next_[block % workers_];
    for (;;) {
      std::uint64_t given = word.load(std::memory_order_acquire);
      if (given == block) return true;
      if (given == kStopped) return false;
      if (gate_.open()) {
        // A turn more than one block away is some turns' time away: sleep
        // through most of it first, so that only the last turn before its
        // own costs a worker its processor.
        std::uint64_t at = given_.load(std::memory_order_relaxed);
        std::int64_t turn = turn_ns_.load(std::memory_order_relaxed);
        std::int64_t ahead =
            block > at + 1
                ? static_cast<std::int64_t>(block - at - 1) * turn * 3 / 4
                : 0;
        if (ahead > kLeastSleep) {
          std::this_thread::sleep_for(std::chrono::nanoseconds(
              std::min<std::int64_t>(ahead, kLongestSleep)));
          continue;
        }
        auto looked = SpinGate::Clock::now();
        auto until = looked + kSpin;
        for (unsigned i = 1;; ++i) {
          given = word.load(std::memory_order_acquire);
          if (given == block || given == kStopped || i % 64 == 0) {
            // (Also when the turn has come: a spin stopped by the system
            // often finds it given once it runs again.)
            auto now = SpinGate::Clock::now();
            gate_.saw(now - looked, now);
            looked = now;
            if (given == block) return true;
            if (given == kStopped) return false;
            if (now > until || !gate_.open()) break;
          }
          pause_briefly();
        }
      }
      sleepers_.sleep(word, static_cast<unsigned>(block % workers_), given);
    }
  }

  // Passes the turn from `block` to the block after it.
  void pass(std::uint64_t block) {
    std::int64_t now = SpinGate::Clock::now().time_since_epoch().count();
    std::int64_t held = now - passed_at_;
    passed_at_ = now;
    if (block > 0 && held < kLongestSleep * 8) {
      std::int64_t turn = turn_ns_.load(std::memory_order_relaxed);
      turn_ns_.store(turn == 0 ? held : (turn * 7 + held) / 8,
                     std::memory_order_relaxed);
    }
    given_.store(block + 1, std::memory_order_relaxed);
    give(block + 1, block + 1);
  }

  // No turn is given any more; those waiting are woken.
  void stop() {
    for (unsigned i = 0; i < workers_; ++i) {
      next_[i].store(kStopped, std::memory_order_release);
      sleepers_.wake(next_[i], i);
    }
  }

 private:
  // How long a worker spins for its turn before it sleeps: about the time
  // of a few blocks' writes. Measured here, 200 us did not pay.
  static constexpr std::chrono::microseconds kSpin{2000};
  static constexpr std::uint64_t kNone = ~std::uint64_t{1};
  static constexpr std::uint64_t kStopped = ~std::uint64_t{0};

  void give(std::uint64_t block, std::uint64_t value) {
    std::atomic<std::uint64_t>& word = next_[block % workers_];
    std::uint64_t was = word.load(std::memory_order_relaxed);
    while (was != kStopped &&
           !word.compare_exchange_weak(was, value, std::memory_order_release,
                                       std::memory_order_relaxed)) {
    }
    if (was != kStopped)
      sleepers_.wake(word, static_cast<unsigned>(block % workers_));
  }

  static constexpr std::int64_t kLeastSleep = 100'000;     // ns
  static constexpr std::int64_t kLongestSleep = 2'000'000;  // ns

  unsigned workers_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> next_;
  Sleepers sleepers_;
  SpinGate& gate_;
  // The block whose turn it is, and how long a turn lasts, about: set by
  // the worker that passes the turn (passed_at_ by it alone).
  std::atomic<std::uint64_t> given_{0};
  std::atomic<std::int64_t> turn_ns_{0};
  std::int64_t passed_at_ = 0;
};

// How fast one worker goes: over a few of its blocks, the time from the
// start of one to the start of the next (its cycle, waits for its turns
// included) against the time it took to filter them.
class Pace {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr unsigned kBlocks = 9;

  void started() {
    Clock::time_point now = Clock::now();
    if (cycles_ < kBlocks && blocks_ > 0) cycle_[cycles_++] = now - start_;
    start_ = now;
  }
  void filtered() { filtered_ = Clock::now(); }
  // The block started last is written; its write took `write`.
  void written(Clock::duration write) {
    if (blocks_ < kBlocks) filtering_[blocks_++] = filtered_ - start_ + write;
  }
  // True once kBlocks blocks and their cycles are measured.
  bool measured() const { return cycles_ == kBlocks; }
  // The median cycle and time of a block's own work, filtered and
  // written (its waits for turns aside): a run of blocks that the system
  // held up once (a quota spent, a page written back) is no slow run.
  Clock::duration cycle() { return median(cycle_); }
  Clock::duration filtering() { return median(filtering_); }
  // Measures anew from the block started last.
  void restart() {
    cycles_ = 0;
    blocks_ = 1;
    filtering_[0] = filtering_[kBlocks - 1];
  }

 private:
  static Clock::duration median(Clock::duration (&times)[kBlocks]) {
    Clock::duration sorted[kBlocks];
    std::copy(times, times + kBlocks, sorted);
    std::nth_element(sorted, sorted + kBlocks / 2, sorted + kBlocks);
    return sorted[kBlocks / 2];
  }

  Clock::time_point start_{};
  Clock::time_point filtered_{};
  Clock::duration cycle_[kBlocks] = {};
  Clock::duration filtering_[kBlocks] = {};
  unsigned cycles_ = 0;
  unsigned blocks_ = 0;
};

// What the threads share: two turns, and how the run ended. A block first
// takes the state turn: the state carried from block to block (touched only
// by the block that holds it) fills its slots and is carried over. Then it
// takes the write turn and goes out. So the next block can fill its slots
// while this one is written.
struct Shared {
  Shared(ByteSink& out, MessageWriter* writer, unsigned workers)
      : sink(out),
        messages(writer),
        read_turn(workers, gate),
        state_turn(workers, gate),
        write_turn(workers, gate) {}

  ByteSink& sink;
  // Where the parser's messages go, called under the state turn only; null:
  // among the output.
  MessageWriter* messages;
  SpinGate gate;  // (declared before the turns that use it)
  // The next block to be read: a worker takes it as soon as it is free, so
  // that one the system keeps waiting between blocks holds back no other.
  std::atomic<std::uint64_t> next_block{0};
  // An input read as a stream: the read turn, held while a block reads its
  // bytes; the start of a line that the block before read, which is this
  // block's; whether the stream has ended or failed.
  Turn read_turn;
  std::string unread;
  bool stream_ended = false;
  Turn state_turn;
  Turn write_turn;
  std::mutex mutex;  // guards `result`, set once
  bool stopped = false;
  std::atomic<bool> stop{false};
  // Set once a block has a line longer than its buffers: from then on a
  // worker gives its buffers back while it waits for its next block, so
  // that the block whose line grows has the room.
  std::atomic<bool> long_lines{false};
  FilterResult result;
  CarriedState carried;
  // The workers that take blocks.
  std::atomic<unsigned> active{0};

  // True when `pace`'s worker is to stop taking blocks, one fewer: when
  // its cycle lasts longer than one worker alone would take for the blocks
  // of all, the workers wait more on each other than they work (the
  // system keeps them waiting for a processor: other work has them, or a
  // quota), and fewer of them go faster. Restarts `pace` otherwise.
  bool one_too_many(Pace& pace) {
    unsigned workers = active.load(std::memory_order_relaxed);
    if (workers > 1 && pace.cycle() > workers * pace.filtering() &&
        active.compare_exchange_strong(workers, workers - 1,
                                       std::memory_order_relaxed))
      return true;
    pace.restart();
    return false;
  }

  // Ends the run with `failure` once the blocks before `block` are written.
  void fail_at(std::uint64_t block, FilterResult failure) {
    write_turn.wait_for(block);
    fail(failure);
  }

  // Ends the run early with `failure`, unless it has ended already.
  void fail(FilterResult failure) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopped) return;
      stopped = true;
      result = failure;
    }
    stop.store(true, std::memory_order_relaxed);
    read_turn.stop();
    state_turn.stop();
    write_turn.stop();
  }
};

// How one thread's block goes out. While the block is filtered, nothing is
// written: its output stays in the thread's line output (what overflows
// that buffer is kept here, as the line output's sink). At the block's end,
// under the state turn, its slots are filled (each slot's text after the
// other in a buffer of their own) and the state is carried on; then, under
// the write turn, the block goes out in one gathered write: its own bytes
// with the slots' texts between them. No turn is waited for inside a write.
//
// A block need not keep all its output, though: where what it keeps would
// pass `spill_limit` or memory for it runs out, or before a buffer grows
// for a long line, it waits for both turns (the blocks before it need
// neither from it, so they end and hand them on), writes what it has with
// the slots that lie in it, gives back what it kept, and writes the rest of
// the block as it goes, holding both turns until its end. So the threads
// keep little beyond their buffers, and only the block whose turn it is
// grows as one run over the whole input would.
class BlockWriter final : public ByteSink, public BeforeGrowing {
 public:
  // Lines of slots end with `line_end`.
  BlockWriter(Shared& shared, std::string_view line_end,
              std::size_t spill_limit)
      : shared_(shared),
        spill_limit_(spill_limit),
        slot_out_(slot_sink_, kSlotBuffer),
        zone_out_(zone_sink_, kSlotBuffer) {
    slot_out_.set_line_end(line_end);
    zone_out_.set_line_end(line_end);
  }

  void begin(std::uint64_t block, Block* current) {
    block_ = block;
    current_ = current;
    spilled_.clear();
    writing_as_it_goes_ = false;
    sent_ = next_slot_ = 0;
    failure_ = {};
    write_time = {};
  }

  // Keeps what the line output writes while the block is filtered, when its
  // buffer is full: the block's output goes on in it. Once the block writes
  // as it goes, it is written.
  Status write(const char* data, std::size_t size) override {
    if (!writing_as_it_goes_ && size <= spill_limit_ - spilled_.size()) {
      try {
        spilled_.append(data, size);
        return {};
      } catch (const std::bad_alloc&) {
      }
    }
    if (!writing_as_it_goes_ && !write_as_it_goes() && failure_.ok())
      return stopped_status();
    return send(std::string_view(data, size));
  }

  // A buffer is about to grow for a long line: the block's output so far
  // goes out and what it kept is given back.
  void before_growing() override {
    shared_.long_lines.store(true, std::memory_order_relaxed);
    if (!writing_as_it_goes_) write_as_it_goes();
  }

  // Ends the block, whose run came to `result` with `out` holding the rest
  // of its output, committed or held: fills its slots and hands the carried
  // state on, then writes the block. Returns true when the block has gone
  // out whole: the caller then passes the write turn on, once it has given
  // back what the block grew into. False once the run has stopped.
  bool end(FilterResult result, const LineOutput& out) {
    if (writing_as_it_goes_) return end_as_it_goes(result, out);
    // The block's output: what the line output wrote, then what it holds
    // committed, then the text it set aside ahead of its held line.
    const std::string_view output[] = {spilled_, out.committed(),
                                       out.set_aside()};
    std::size_t size = 0;
    for (std::string_view part : output) size += part.size();
    if (!shared_.state_turn.wait_for(block_) || stopped()) return false;
    if (result.outcome == FilterResult::Outcome::kWriteFailed) {
      shared_.fail(result);
      return false;
    }
    // Where the messages go among the output, the state turn only carries
    // the state on: the slots are filled from a copy of what came into the
    // block once the turn has passed, so that a block full of messages
    // holds up no other for them. Messages reported beside the output go
    // out in input order, under the turn.
    bool slots_in_turn = shared_.messages != nullptr;
    if (slots_in_turn) {
      fill_slots(current_->slots.size(), size, 0, shared_.carried);
    } else {
      keep_state_before();
      settle_zones_ahead();
    }
    carry_over(*current_, out, shared_.carried);
    if (result.outcome == FilterResult::Outcome::kEnded)
      shared_.state_turn.pass(block_);
    if (!slots_in_turn) fill_slots(current_->slots.size(), size, 0, before_);
    gather(output, size);
    if (!shared_.write_turn.wait_for(block_) || stopped()) return false;
    auto writing = std::chrono::steady_clock::now();
    Status written = shared_.sink.write_pieces(pieces_.data(), pieces_.size());
    write_time = std::chrono::steady_clock::now() - writing;
    if (!written.ok()) {
      shared_.fail({FilterResult::Outcome::kWriteFailed, written});
      return false;
    }
    if (result.outcome != FilterResult::Outcome::kEnded) {
      shared_.fail(result);
      return false;
    }
    return true;
  }

  // How long the block's write took (of a block written whole).
  std::chrono::steady_clock::duration write_time{};

  // Gives back the room of the slots' texts when a long line's made it
  // large; once long lines have come (`all`), the room the block's output
  // spilled into too.
  void give_back_room(bool all) {
    empty(slot_texts_);
    if (all) {
      std::string().swap(spilled_);
      std::string().swap(composed_);
    }
  }

 private:
  static constexpr std::size_t kSlotBuffer = 4096;
  // A block's write in more pieces than this is copied into one first
  // (POSIX systems take at least 1024 in one call: IOV_MAX). Copying
  // costs each thread a buffer as large as its output, a block of fewer
  // pieces goes out as it is.
  static constexpr std::size_t kMostPieces = 1024;

  bool stopped() const { return shared_.stop.load(std::memory_order_relaxed); }

  // What a write returns once the run has stopped: the run's own result,
  // set by whoever stopped it, is what is reported.
  static Status stopped_status() { return Status::system_error(ECANCELED); }

  // Takes both turns, writes the output kept so far and gives its memory
  // back; from now on the block writes as it goes. False when the run
  // stopped meanwhile or the write failed.
  bool write_as_it_goes() {
    if (!shared_.state_turn.wait_for(block_) || stopped()) return false;
    if (!shared_.write_turn.wait_for(block_) || stopped()) return false;
    writing_as_it_goes_ = true;
    Status written = send(spilled_);
    std::string().swap(spilled_);
    return written.ok();
  }

  // Writes `data`, the block's output that follows what went out before,
  // with the texts of the slots that lie in what has gone out then. The
  // first failure is kept, and returned by every later write.
  Status send(std::string_view data) {
    if (!failure_.ok()) return failure_;
    std::size_t to = sent_ + data.size();
    std::size_t first = next_slot_;
    const std::vector<Slot>& slots = current_->slots;
    std::size_t last = first;
    // A zone whose lines are still coming is filled once they have come
    // (nothing is written meanwhile, so it stays where it stands).
    while (last < slots.size() && slots[last].at <= to && !slots[last].still_open)
      ++last;
    // Slots still to be written lie in what is written now or after it.
    QUORVALE_CHECK(first == last || slots[first].at >= sent_);
    fill_slots(last, to, first, shared_.carried);
    pieces_.clear();
    std::size_t at = sent_;
    std::size_t text_at = 0;
    for (std::size_t i = first; i < last; ++i) {
      add(data.substr(at - sent_, slots[i].at - at));
      at = slots[i].at;
      add(std::string_view(slot_texts_)
              .substr(text_at, slot_ends_[i - first] - text_at));
      text_at = slot_ends_[i - first];
    }
    add(data.substr(at - sent_));
    sent_ = to;
    next_slot_ = last;
    if (!pieces_.empty())
      failure_ = shared_.sink.write_pieces(pieces_.data(), pieces_.size());
    return failure_;
  }

  // end() for a block that writes as it goes, holding both turns.
  bool end_as_it_goes(FilterResult result, const LineOutput& out) {
    if (stopped()) return false;
    if (result.outcome != FilterResult::Outcome::kWriteFailed) {
      send(out.committed());
      send(out.set_aside());
      if (!failure_.ok())
        result = {FilterResult::Outcome::kWriteFailed, failure_};
    }
    if (result.outcome != FilterResult::Outcome::kEnded) {
      shared_.fail(result);
      return false;
    }
    QUORVALE_CHECK(next_slot_ == current_->slots.size());
    carry_over(*current_, out, shared_.carried);
    shared_.state_turn.pass(block_);
    return true;
  }

  // Keeps in before_ what the slots need of the state carried into the
  // block, before the state is carried on. The line that waited from before
  // is moved, not copied: only a block that releases it has its slot, and
  // it then carries a line of its own on.
  void keep_state_before() {
    CarriedState& carried = shared_.carried;
    before_.previous_tag = carried.previous_tag;
    before_.repository_seen = carried.repository_seen;
    before_.own_r1_record = carried.own_r1_record;
    before_.lines = carried.lines;
    before_.names = carried.names;
    before_.nicked = carried.nicked;
    before_.held_closed_name = carried.held_closed_name;
    before_.held_closed_nicked = carried.held_closed_nicked;
    // The zone at the start of the block takes the lines waiting from
    // before; the first block has none.
    empty(before_.pending);
    before_.pending.swap(carried.pending);
    empty(before_.alias);
    before_.alias.swap(carried.alias);
  }

  // What the block's zones leave of the state, which the block carries on
  // from: found under the state turn by filtering their lines once more,
  // the output thrown away, from a copy of the state before the block
  // (before_ itself is still to fill the slots with).
  void settle_zones_ahead() {
    const std::vector<Slot>& slots = current_->slots;
    if (std::none_of(slots.begin(), slots.end(), [](const Slot& slot) {
          return slot.kind == Slot::Kind::kZone;
        }))
      return;
    CarriedState& carried = shared_.carried;
    carried.pending.assign(before_.pending);
    carried.alias.assign(before_.alias);
    carried.names = before_.names;
    carried.nicked = before_.nicked;
    carried.held_closed_name = before_.held_closed_name;
    carried.held_closed_nicked = before_.held_closed_nicked;
    carried.previous_tag = before_.previous_tag;
    std::int64_t lines = carried.lines;
    for (const Slot& slot : slots) {
      if (slot.kind != Slot::Kind::kZone) continue;
      settle_zone(slot, carried, zone_out_);
      zone_out_.discard_and_shrink();
    }
    carried.lines = lines;
  }

  // Writes the text of slots [first, last), given the state `carried`
  // into the block (which its zones carry on), into slot_texts_; slot_ends_
  // tells where each ends there.
  // REQUIRES: the block's output is at least `size` bytes long, and its
  // slots lie in it in output order.
  void fill_slots(std::size_t last, std::size_t size, std::size_t first,
                  CarriedState& carried) {
    slot_texts_.clear();
    slot_ends_.clear();
    std::size_t before = first == 0 ? 0 : current_->slots[first - 1].at;
    for (std::size_t i = first; i < last; ++i) {
      const Slot& slot = current_->slots[i];
      QUORVALE_CHECK(before <= slot.at && slot.at <= size);
      before = slot.at;
      write_slot(slot, carried, slot_out_, shared_.messages);
      slot_out_.flush();  // into slot_texts_
      slot_ends_.push_back(slot_texts_.size());
    }
  }

  // The block's output, `size` bytes in the parts of `output`, with the
  // slots' texts where they stand, as the pieces of one write.
  void gather(const std::string_view (&output)[3], std::size_t size) {
    pieces_.clear();
    std::size_t at = 0;
    std::size_t text_at = 0;
    const std::vector<Slot>& slots = current_->slots;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      add_output(output, at, slots[i].at);
      at = slots[i].at;
      add(std::string_view(slot_texts_).substr(text_at,
                                               slot_ends_[i] - text_at));
      text_at = slot_ends_[i];
    }
    add_output(output, at, size);
    // Many small pieces cost the write (inside its turn) far more than one
    // copy of them costs here, before it.
    if (pieces_.size() > kMostPieces) {
      composed_.clear();
      for (std::string_view piece : pieces_) composed_ += piece;
      pieces_.assign(1, composed_);
    }
  }

  // Bytes [from, to) of the block's output, whose parts are `output`.
  void add_output(const std::string_view (&output)[3], std::size_t from,
                  std::size_t to) {
    std::size_t start = 0;  // of the part
    for (std::string_view part : output) {
      std::size_t end = start + part.size();
      if (from < end && from < to)
        add(part.substr(from - start, std::min(to, end) - from));
      from = std::max(from, std::min(to, end));
      start = end;
    }
  }

  void add(std::string_view piece) {
    if (!piece.empty()) pieces_.push_back(piece);
  }

  // Gathers what a slot writes.
  class GatherSink final : public ByteSink {
   public:
    explicit GatherSink(std::string& gathered) : gathered_(gathered) {}
    Status write(const char* data, std::size_t size) override {
      gathered_.append(data, size);
      return {};
    }

   private:
    std::string& gathered_;
  };

  Shared& shared_;
  std::uint64_t block_ = 0;
  Block* current_ = nullptr;
  std::size_t spill_limit_;
  std::string spilled_;  // the block's output the line output wrote
  // The block holds both turns and writes as it goes: sent_ bytes of its
  // output have gone out, with the slots before next_slot_.
  bool writing_as_it_goes_ = false;
  std::size_t sent_ = 0;
  std::size_t next_slot_ = 0;
  Status failure_;  // of a write as it goes
  std::string slot_texts_;
  std::vector<std::size_t> slot_ends_;
  GatherSink slot_sink_{slot_texts_};
  LineOutput slot_out_;  // writes the text of a slot
  // Takes what a zone writes while the state after it is found.
  class DropSink final : public ByteSink {
   public:
    Status write(const char*, std::size_t) override { return {}; }
  };
  DropSink zone_sink_;
  LineOutput zone_out_;
  std::vector<std::string_view> pieces_;
  std::string composed_;  // the pieces of a block's write in one
  CarriedState before_;   // what came into the block, for its slots
};

// The bytes of one block of an input read as a stream: the block reads them
// when its read turn comes, the start of a line the block before left, then
// the stream until its buffer is full, and cuts them after their last line
// feed; the rest goes to the next block.
class StreamReader final : public ByteSource {
 public:
  StreamReader(ByteSource* stream, Shared& shared)
      : stream_(stream), shared_(shared) {}

  // Waits for the read turn of `block`. False when the stream ended in the
  // blocks before, or the run has stopped.
  bool start(std::uint64_t block) {
    block_ = block;
    input_ends = done_ = failed_ = false;
    if (!shared_.read_turn.wait_for(block)) return false;
    if (shared_.stream_ended) {
      shared_.read_turn.pass(block);
      return false;
    }
    left_.swap(shared_.unread);
    shared_.unread.clear();
    left_at_ = 0;
    return true;
  }

  ReadResult read(char* buffer, std::size_t capacity) override {
    if (failed_) {
      failed_ = false;
      done_ = true;
      return ReadResult::failed(error_);
    }
    if (done_) return ReadResult::end();
    std::size_t size = std::min(capacity, left_.size() - left_at_);
    std::memcpy(buffer, left_.data() + left_at_, size);
    left_at_ += size;
    if (left_at_ == left_.size()) {
      empty(left_);
      left_at_ = 0;
    }
    bool ended = false;
    while (size < capacity && !ended) {
      ReadResult got = stream_->read(buffer + size, capacity - size);
      if (got.count > 0) {
        size += got.count;
        continue;
      }
      ended = true;
      failed_ = !got.status.ok();
      error_ = got.status;
      input_ends = !failed_;
    }
    if (ended) {
      shared_.stream_ended = true;
      pass();
      done_ = !failed_;
      if (size == 0 && failed_) return read(buffer, capacity);
      return ReadResult::bytes(size);
    }
    // The buffer is full: the block ends after its last line feed, if it
    // has one; else the line goes on in the next read.
    std::size_t last = std::string_view(buffer, size).rfind('\n');
    if (last == std::string_view::npos) return ReadResult::bytes(size);
    std::size_t kept = last + 1;
    shared_.unread.assign(buffer + kept, size - kept);
    shared_.unread.append(left_, left_at_);
    pass();
    done_ = true;
    return ReadResult::bytes(kept);
  }

  bool input_ends = false;

 private:
  void pass() { shared_.read_turn.pass(block_); }

  ByteSource* stream_;
  Shared& shared_;
  std::uint64_t block_ = 0;
  std::string left_;  // what the block before left, read from `left_at_`
  std::size_t left_at_ = 0;
  bool done_ = false;
  bool failed_ = false;  // the stream failed after the bytes delivered
  Status error_;
};

// What one thread needs, set up before the threads start. A thread takes
// the next block to read whenever it is free: the blocks are read, their
// state carried and their output written in input order all the same.
class Worker {
 public:
  Worker(const BlockInput& input, std::size_t block_size,
         std::string_view line_end, Shared& shared)
      : shared_(shared),
        reader_(input.stream, shared),
        in_(reader_, block_size),
        writer_(shared, line_end, kSpillLimit * (block_size + block_size / 2)),
        out_(writer_, block_size + block_size / 2) {
    block_.slots.reserve(kSlotsAhead);
    out_.set_line_end(line_end);
    in_.call_before_growing(&writer_);
    out_.call_before_growing(&writer_);
  }

  void filter_blocks() {
    std::uint64_t k = 0;
    Pace pace;
    try {
      for (;;) {
        if (shared_.stop.load(std::memory_order_relaxed)) return;
        if (shared_.long_lines.load(std::memory_order_relaxed)) {
          in_.give_back_buffer();
          out_.give_back_buffer();
        }
        // A worker takes a block only once it has written its last one:
        // the blocks that workers hold are at most as many apart as there
        // are workers, each with a word of its own in the turns.
        k = shared_.next_block.fetch_add(1, std::memory_order_relaxed);
        if (!reader_.start(k)) return;
        pace.started();
        if (in_.buffer_given_back()) remake_buffers(k);
        in_.discard();
        out_.discard();
        start_block(k);
        writer_.begin(k, &block_);
        FilterResult result =
            filter_block(in_, out_, block_, shared_.messages);
        pace.filtered();
        if (!writer_.end(result, out_)) return;  // the run has stopped
        // What grew for a long line in this block is given back before the
        // next block may go on and grow, so that only the block whose turn
        // it is holds more than the buffers made up front. Once long lines
        // have come, the buffers themselves go back too: this thread's next
        // block may be long in coming.
        bool long_lines = shared_.long_lines.load(std::memory_order_relaxed);
        if (long_lines) {
          in_.give_back_buffer();
          out_.give_back_buffer();
        } else {
          in_.discard_and_shrink();
          out_.discard_and_shrink();
        }
        writer_.give_back_room(long_lines);
        shared_.write_turn.pass(k);
        pace.written(writer_.write_time);
        if (pace.measured() && shared_.one_too_many(pace)) return;
      }
    } catch (const std::bad_alloc&) {
      // Out of memory outside a block's lines: the blocks before still go
      // out first.
      shared_.fail_at(k, {FilterResult::Outcome::kOutOfMemory,
                          Status::out_of_memory()});
    }
  }

 private:
  // How many times its line output's buffer a block keeps, beyond that
  // buffer, before it writes as it goes: the output of a block may grow to
  // three times the block and more before the block waits for its turn.
  static constexpr std::size_t kSpillLimit = 2;

  // Slots made room for before the thread starts; a block with more grows
  // the room, which later blocks reuse.
  static constexpr std::size_t kSlotsAhead = 1024;

  // Makes the buffers given back anew for block `k`. Where memory is short
  // now, it waits until the blocks before are written (the memory they
  // grew into is given back then) and tries once more.
  void remake_buffers(std::uint64_t k) {
    try {
      in_.remake_buffer();
      out_.remake_buffer();
      return;
    } catch (const std::bad_alloc&) {
    }
    // Once the run has stopped, the failure ends this thread as any other.
    if (!shared_.write_turn.wait_for(k)) throw std::bad_alloc();
    if (in_.buffer_given_back()) in_.remake_buffer();
    out_.remake_buffer();
  }

  // Makes block_ the start of block `k`, keeping the room of its slots.
  void start_block(std::uint64_t k) {
    std::vector<Slot> slots = std::move(block_.slots);
    slots.clear();
    block_ = Block();
    block_.slots = std::move(slots);
    block_.first = k == 0;
    block_.input_ends =
        &reader_.input_ends;
    block_.stop = &shared_.stop;
  }

  Shared& shared_;
  Block block_;
  StreamReader reader_;
  LineInput in_;
  BlockWriter writer_;
  LineOutput out_;
};

// True when `size` bytes could be allocated now (they are not kept). The
// pointer goes where the compiler must assume it is read, so that the
// allocation is really made.
bool room_for(std::size_t size) {
  static std::atomic<char*> probed{nullptr};
  char* bytes = new (std::nothrow) char[size];
  if (bytes == nullptr) return false;
  probed.store(bytes, std::memory_order_relaxed);
  delete[] bytes;
  probed.store(nullptr, std::memory_order_relaxed);
  return true;
}

// What a thread may allocate on its way through its blocks, beyond its
// buffers: room for a block's worth of slots, carried lines and the start of
// a line read ahead.
std::size_t room_on_the_way(std::size_t block_size) { return 2 * block_size; }

}  // namespace

std::optional<FilterResult> filter_in_blocks(const BlockInput& input,
                                             ByteSink& sink, unsigned threads,
                                             std::size_t block_size,
                                             std::string_view line_end,
                                             MessageWriter* messages) {
  // As many workers as there is memory for, up to `threads`; one at least.
  threads = std::max(threads, 1u);
  std::unique_ptr<Shared> shared;
  std::vector<std::unique_ptr<Worker>> workers;
  try {
    shared = std::make_unique<Shared>(sink, messages, threads);
    shared->unread.assign(input.head);
    while (workers.size() < threads)
      workers.push_back(
          std::make_unique<Worker>(input, block_size, line_end, *shared));
  } catch (const std::bad_alloc&) {
    if (workers.empty()) return std::nullopt;
  }
  // The threads start once all are there, so that each knows its share.
  std::mutex start_mutex;
  std::condition_variable started;
  unsigned count = 0;
  bool ready = false;
  auto work = [&](unsigned first) {
    {
      std::unique_lock<std::mutex> lock(start_mutex);
      started.wait(lock, [&] { return ready; });
    }
    if (first < count) workers[first]->filter_blocks();
  };
  std::vector<std::thread> helpers;
  try {
    for (unsigned i = 1; i < workers.size(); ++i) helpers.emplace_back(work, i);
  } catch (const std::system_error&) {
    // Fewer threads than workers: the blocks are shared among those there.
  }
  // The threads' stacks are there now: the blocks go to as many threads as
  // leave room for what they allocate on the way.
  unsigned fit = static_cast<unsigned>(helpers.size()) + 1;
  while (fit > 0 && !room_for(fit * room_on_the_way(block_size))) --fit;
  // The buffers of the workers that do not run are given back (no thread
  // touches them: those beyond the count only wait for the start).
  workers.resize(std::max(fit, 1u));
  {
    std::lock_guard<std::mutex> lock(start_mutex);
    count = fit;
    shared->active.store(count, std::memory_order_relaxed);
    shared->state_turn.share_among(std::max(count, 1u));
    shared->write_turn.share_among(std::max(count, 1u));
    ready = true;
  }
  started.notify_all();
  if (count > 0) workers[0]->filter_blocks();
  for (std::thread& helper : helpers) helper.join();
  if (count == 0) return std::nullopt;
  return shared->result;
}

}  // namespace quorvale
