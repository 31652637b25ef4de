#pragma once
// Matching a tab's received text against its compiled triggers, on two worker threads: the
// raw chunks before decoding and the display packets after it. The scripts of the triggers
// that fire go to the main machine's job queue.
#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "dov_azu_support/script_runner/trigger_package.hpp"
#include "platform/channels.hpp"
#include "platform/ui_backlog.hpp"
#include "vistra_richdisplay/display_item.hpp"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dov {

// A queued unit holds its credit until its worker has matched it, so what waits for the
// workers is bounded by the credits out (each unit is one received chunk, itself bounded by
// one read).
using TriggerCredit = orvane::UiBacklog::Credit;
using BatchToken = std::shared_ptr<void>;
// What one phase's unit holds of its display batch (see BatchScripts): `matching` until the
// worker has matched it, let go before the worker may wait on a full job queue; `scripts` goes
// on to the jobs of the unit's ended lines.
struct BatchHold {
    BatchToken matching;
    BatchToken scripts;
};
template <class Value>
struct TriggerUnit {
    Value value;
    TriggerCredit credit;
    // The tab's display batch that shows this text: what its triggers show follows it.
    std::uint64_t batch = 0;
    BatchHold hold = {};
};
using RawTextQueue = orvane::BoundedQueue<TriggerUnit<std::string>>;

// What the decoded-text triggers read of a packet: its place in its batch's text and the look
// their expressions and the joining of a line's pieces look at. Any other packet is a mark with
// no text that keeps the pieces on either side of it apart.
struct PieceLook {
    std::optional<vistra::Color> bg_color;
    vistra::Font font = 0;
    std::int32_t size = 0;
    vistra::Color fg_color = 0;
    std::uint8_t ansi_fg = 0, ansi_bg = 0, relative_size = 0;
    bool bold = false, underline = false, blink = false, strike = false;
    bool custom_font = false, custom_color = false;
    bool plain = false;  // no picture and no link
};
struct PacketPiece {
    std::size_t from = 0, size = 0;
    bool text = false;  // a data packet's item
    PieceLook look;
};
// The decoded-text triggers' own copy of a batch: the items' texts one after another and the
// pieces that place them. The display takes the items themselves (it moves their texts into its
// entries), so the workers read no packet the display gets; the copies are few buffers that are
// used again batch after batch, where copies of the packets were an allocation for every item.
struct PacketText {
    std::string text;
    std::vector<PacketPiece> pieces;

    bool empty() const { return pieces.empty(); }
    std::string_view text_of(const PacketPiece& piece) const { return std::string_view(text).substr(piece.from, piece.size); }
    void clear() {
        text.clear();
        pieces.clear();
    }
};
// The packets' text and looks after what `out` holds.
void append_packet_text(const std::vector<vistra::DisplayPacket>& packets, PacketText& out);

using DecodedPacketsQueue = orvane::BoundedQueue<TriggerUnit<PacketText>>;

// While the trigger workers keep up, the reads a tab may have waiting for them (both phases)
// before it stops reading, and the bytes of text those may hold: room for several whole reads of
// the connection, so neither worker waits for the other's chunk to finish before the next one
// comes, and what a trigger shows stands near its line.
inline constexpr std::size_t trigger_chunks_in_step = 8;
inline constexpr std::size_t trigger_bytes_in_step = 1024 * 1024;
// A read that waits this long for them finds them held up (their scripts have filled the job
// queue), and the text goes on without them (see TriggerRoom).
inline constexpr auto trigger_in_step_wait = std::chrono::milliseconds(200);
// The received text a tab may then have waiting for them before it stops reading: minutes of a
// busy server's text (200 lines a second, one line a read, counts 100 KiB a second below: nearly
// three minutes), and a tab's memory stays bounded when the scripts never catch up (its waiting
// reads are copied once for each phase).
inline constexpr std::size_t trigger_bytes_waiting = 16 * 1024 * 1024;
// A read counts at least this much: beside its text, its units and their bookkeeping take room,
// so many small reads are bounded as well as a few large ones.
inline constexpr std::size_t trigger_read_bytes = 512;
// Each queued unit holds its read's credit, so the queues have room for as many reads as the
// bytes allow and a hand-off never waits on a full queue.
inline constexpr std::size_t trigger_queue_capacity = trigger_bytes_waiting / trigger_read_bytes;
// The last line of a unit, when no line end closes it, waits this long for the rest of its line
// in the next unit before it is matched alone, so prompts still trigger. The lines before it
// are matched at once.
inline constexpr auto unterminated_line_wait = std::chrono::milliseconds(150);
// A held line beyond this is matched at once: a peer that never ends a line cannot grow it.
inline constexpr std::size_t held_text_limit = 64 * 1024;

// A job with the line of its unit that it matched: the count of line ends before the match. A
// job no match placed (a failure action) stands after the unit's last line.
struct LinedJob {
    std::size_t line = 0;
    ScriptJob job;
};

// Puts the jobs of both phases of a tab in the order of the text they matched: every job of a
// display batch before those of a later batch, and within a batch by line, a job before
// decoding ahead of one after it on the same line. Each phase's worker hands in the jobs of a
// unit once matched; a batch's jobs go out once both phases handed in the units they took of
// it. The receive task hands a chunk to the worker before decoding, then its packets to the
// one after: the second hand-off says whether the batch waits for jobs after decoding (the
// first already did when that phase has no triggers), and any hand-off settles the batches
// before it. Jobs of batch 0 go out as they come.
class JobOrder {
public:
    enum Phase : std::uint8_t { raw, decoded };

    // The hand-offs, before the unit is queued; `withdraw` when it could not be.
    void expect_raw(std::uint64_t batch, bool decoded_may_follow);
    void settle(std::uint64_t batch, bool decoded_taken);
    void withdraw(std::uint64_t batch, Phase phase);

    // A worker's jobs of one unit of `batch`; `unit_end` for the unit itself, not for a prompt
    // matched later. The jobs that may go then are sent on `queue` by this thread or by one
    // already sending; a raw unit's jobs wait a while for the word of the hand-off after
    // decoding.
    void hand_in(std::uint64_t batch, Phase phase, std::vector<LinedJob> jobs, bool unit_end,
                 ScriptJobQueue::Sender& queue);
    // Nothing waits any more: the workers are ending.
    void close();

private:
    struct Batch {
        std::uint64_t number = 0;
        bool settled = false;
        bool awaited[2] = {false, false};
        std::vector<LinedJob> jobs[2];

        bool complete() const { return settled && !awaited[raw] && !awaited[decoded]; }
    };
    struct Ready {
        Phase phase;
        ScriptJob job;
    };
    Batch& batch_entry(std::uint64_t batch);
    Batch* find(std::uint64_t batch);
    void settle_before(std::uint64_t batch);
    void release_complete();
    void send_ready(std::unique_lock<std::mutex>& lock, ScriptJobQueue::Sender& queue);

    std::mutex mutex_;
    std::condition_variable settled_;
    std::deque<Batch> waiting_;  // in batch order
    std::vector<Ready> ready_;
    bool sending_ = false;
    bool closed_ = false;
};
using SharedJobOrder = std::shared_ptr<JobOrder>;
// How long a raw unit's jobs wait for the hand-off after decoding to say whether the batch has
// jobs after decoding too; it follows the raw hand-off once the chunk is decoded.
inline constexpr auto decoded_word_wait = std::chrono::milliseconds(500);

// Whether the server has gone quiet. The tab's receive task notes when it starts waiting for the
// connection's next text and when it has some again. A line the server left unended counts as a
// prompt only after the connection has been quiet a while: a receive task held up by the display
// or the scripts is no quiet server, and its half line is no prompt. Without a receive task (a
// runner of its own) the connection counts as quiet.
class ConnectionQuiet {
public:
    using Clock = std::chrono::steady_clock;
    void waiting() { since_.store(Clock::now().time_since_epoch().count()); }
    void busy() { since_.store(busy_mark); }
    // How much longer until the connection has been quiet for `wait`; zero once it has.
    Clock::duration left(Clock::duration wait) const;

private:
    static constexpr Clock::rep busy_mark = std::numeric_limits<Clock::rep>::max();
    static constexpr Clock::rep no_receiver_mark = std::numeric_limits<Clock::rep>::min();
    std::atomic<Clock::rep> since_{no_receiver_mark};
};
using SharedConnectionQuiet = std::shared_ptr<ConnectionQuiet>;

// How long a display batch waits for the one before it: for its matching, each time; for its
// scripts, all the waits of a stretch in which they stay behind together.
struct BatchWaits {
    std::chrono::milliseconds matching;
    std::chrono::milliseconds scripts;
};
inline constexpr BatchWaits batch_waits{std::chrono::milliseconds(500), std::chrono::milliseconds(200)};

// The display batches of one receive task whose text the trigger workers have not matched yet,
// or whose triggers' scripts have not all run. Each phase that takes a batch holds it twice:
// until its worker has matched it, and through the copies its jobs keep until they have run or
// gone to sleep. The receive task waits for the batch before it shows the next, so a trigger's
// output reaches the display before the read that follows its line:
// - first for the matching, which keeps pace with the server; a wait that runs out, or finds a
//   worker held up by a full job queue, is not made again until a batch finds the matching
//   caught up, nor while a worker is held up so;
// - then, once the batch is matched, for its scripts: the waits of a stretch in which they stay
//   behind take `scripts` all together, and once that is spent no batch waits for them until a
//   matched batch finds them caught up, so slow scripts fall behind on their own and the text
//   does not.
class BatchScripts {
public:
    BatchScripts();
    BatchHold open(std::uint64_t batch);
    // Until `batch` and the batches before it are matched and their scripts done, or as the
    // limits allow.
    boost::asio::awaitable<void> wait_through(std::uint64_t batch, BatchWaits limits = batch_waits);
    // Held while a worker waits for room in the job queue for a job that holds `token`: the
    // batches behind it wait for the scripts, and the display does not wait for their matching.
    static std::shared_ptr<void> held_up(const BatchToken& token);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The room a tab's receive task has before its trigger workers; one credit for each read, which
// goes with the read's units until they are matched. While the workers keep up, a read waits for
// room within `trigger_chunks_in_step` reads of their matching. Once a read has waited
// `trigger_in_step_wait`, the workers are held up by their scripts: the reads after it go on
// without waiting for them, up to `trigger_bytes_waiting`, until the workers have matched every
// one of them. So scripts that cannot keep up fall behind on their own, the text does not, and
// the wait never adds up from read to read. Copies share the room; one receive task takes at a
// time.
class TriggerRoom {
public:
    TriggerRoom();
    boost::asio::awaitable<TriggerCredit> take(std::size_t bytes);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Both hand-offs copy nothing while the trigger service is off or their phase has no
// triggers. They wait while the worker's queue is full. The unit keeps `credit` (one from the
// runner's `trigger_room`, shared by both phases of a chunk) and `hold.matching` until it is
// matched, and gives `hold.scripts` to its jobs. The jobs show their output after the tab's
// display batch `batch` (0: as it comes); those of one batch, of both phases, go out in the
// order of the lines they matched (see JobOrder).
void send_to_trigger_match_worker(const ScriptRunner& runner, std::string_view bytes,
                                  TriggerCredit credit = {}, std::uint64_t batch = 0, BatchHold hold = {});
void send_to_decoded_trigger_worker(const ScriptRunner& runner,
                                    const std::vector<vistra::DisplayPacket>& packets,
                                    TriggerCredit credit = {}, std::uint64_t batch = 0, BatchHold hold = {});

// The jobs one unit gives: every enabled trigger of the map evaluated under its read lock, the
// jobs in the order of the lines they matched, then of their triggers' keys. A trigger that
// cannot succeed without a match is run only on the pieces that hold the text its expressions
// require; the runs are spread over threads only when there are enough of them to pay for it.
// Raw bytes lose their CSI sequences first.
std::vector<ScriptJob> match_raw_text(const TriggerMap& triggers, std::string_view bytes);
std::vector<ScriptJob> match_decoded_packets(const TriggerMap& triggers,
                                             const std::vector<vistra::DisplayPacket>& packets);

// The same matching for one thread that matches unit after unit: its buffers and the map's
// literal index are kept between units (the index until the map's version changes), so a unit
// that no trigger matches allocates nothing after decoding.
class RawMatcher {
public:
    RawMatcher();
    ~RawMatcher();
    RawMatcher(const RawMatcher&) = delete;
    RawMatcher& operator=(const RawMatcher&) = delete;

    std::vector<ScriptJob> match(const TriggerMap& triggers, std::string_view bytes);
    std::vector<LinedJob> match_lines(const TriggerMap& triggers, std::string_view bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

class DecodedMatcher {
public:
    DecodedMatcher();
    ~DecodedMatcher();
    DecodedMatcher(const DecodedMatcher&) = delete;
    DecodedMatcher& operator=(const DecodedMatcher&) = delete;

    std::vector<ScriptJob> match(const TriggerMap& triggers, const std::vector<vistra::DisplayPacket>& packets);
    std::vector<ScriptJob> match(const TriggerMap& triggers, const PacketText& text);
    std::vector<LinedJob> match_lines(const TriggerMap& triggers, const PacketText& text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The two worker threads of a runner. They end once their queue is closed; the last handle
// closes both queues and joins the threads.
class TriggerWorkers {
public:
    TriggerWorkers(RawTextQueue::Ends raw, DecodedPacketsQueue::Ends decoded, TriggerPackage triggers,
                   const ScriptJobQueue::Sender& jobs, SharedConnectionQuiet quiet, SharedJobOrder order);
    TriggerWorkers(const TriggerWorkers&) = delete;
    TriggerWorkers& operator=(const TriggerWorkers&) = delete;
    ~TriggerWorkers();

private:
    RawTextQueue::Sender raw_;
    DecodedPacketsQueue::Sender decoded_;
    TriggerPackage triggers_;
    SharedJobOrder order_;
    std::thread raw_thread_;
    std::thread decoded_thread_;
};

}  // namespace dov
