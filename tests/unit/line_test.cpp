// What stands between the caller's line and the keys: the telnet filter, the
// character-set probe, keys that arrive in bursts and Ctrl-L.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <thread>
#include <vector>
#include <sstream>

#include "console/console.h"
#include "driver/main_loop.h"
#include "line/charset_probe.h"
#include "line/telnet.h"
#include "line/telnet_link.h"
#include "line/terminal.h"
#include "support/fake_link.h"

namespace zoq {
namespace {

using testing::FakeLink;
using Ms = std::chrono::milliseconds;

// Takes ints so that protocol constants, characters and zeros can stand in one list; a value such
// as 0xFF keeps its bit pattern through the cast to char.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Each stream, fed whole and split at every byte, gives the same data and answers.
TEST(TelnetFilter, CommandsLeaveTheDataAndRequestsGetTheirAnswer) {
  using namespace telnet;
  // data is what the filter passes on to the key decoder, replies what has to go back to the
  // client. The "2" after the window size report shows that the filter has left the subnegotiation
  // at IAC SE. In "asked twice" the second WILL 3 finds the option already on, so it changes
  // nothing and gets no reply.
  struct Case {
    const char* name;
    std::string in;
    std::string data;
    std::string replies;
  } cases[] = {
      {"plain data", "abc\r\n", "abc\r\n", ""},
      {"IAC IAC is FFh", Bytes({'a', kIac, kIac, 'b'}), Bytes({'a', 0xFF, 'b'}), ""},
      {"PuTTY's WILL SGA is agreed", Bytes({kIac, kWill, kSuppressGoAhead}), "",
       Bytes({kIac, kDo, kSuppressGoAhead})},
      {"a window size report is no key", Bytes({kIac, kSb, 31, 0, 80, 0, 25, kIac, kSe}) + "2", "2",
       ""},
      {"a subnegotiation with IAC IAC inside", Bytes({kIac, kSb, 24, kIac, kIac, 'x', kIac, kSe}),
       "", ""},
      {"WILL of something unknown is refused", Bytes({kIac, kWill, 31}), "",
       Bytes({kIac, kDont, 31})},
      {"DO of something unknown is refused", Bytes({kIac, kDo, 24}), "", Bytes({kIac, kWont, 24})},
      {"asked twice, answered once", Bytes({kIac, kWill, 3, kIac, kWill, 3}), "",
       Bytes({kIac, kDo, 3})},
      {"a refusal of what was never on asks nothing", Bytes({kIac, kWont, 31, kIac, kDont, 24}), "",
       ""},
      {"commands inside an answer", Bytes({'a', 'b', kIac, 0xF1, 'c', kIac, kGa, kIac, kAyt, 'd'}),
       "abcd", ""},
      {"interrupt and break are Ctrl-C", Bytes({'x', kIac, kIp, kIac, kBrk}), "x\x03\x03", ""},
      {"erase character and erase line", Bytes({'x', kIac, kEc, kIac, kEl}), "x\b\x1B", ""},
      {"CR NUL stays for the key decoder", Bytes({'\r', 0}), Bytes({'\r', 0}), ""},
  };
  for (const Case& c : cases) {
    // Runs from 0 to the full size, so the whole stream in one call, with an empty call before or
    // after it, is covered too.
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      TelnetFilter filter;
      std::string data, replies;
      // Feed appends to both strings, so the two calls add up to one result. A command cut after
      // its IAC has to be remembered inside the filter.
      filter.Feed(std::string_view(c.in).substr(0, cut), data, replies);
      filter.Feed(std::string_view(c.in).substr(cut), data, replies);
      EXPECT_EQ(data, c.data) << c.name << ", cut at " << cut;
      EXPECT_EQ(replies, c.replies) << c.name << ", cut at " << cut;
    }
  }
}

TEST(TelnetFilter, OffersAreAnsweredWithoutALoopAndFFhIsDoubledOnTheWay) {
  using namespace telnet;
  TelnetFilter filter;
  // The offers count as open requests from here on, which is what lets the filter take the
  // client's DO and WILL below as acknowledgements and not as new requests.
  EXPECT_EQ(filter.Offers(), Bytes({kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac, kWill,
                                    kBinary, kIac, kDo, kBinary}));
  EXPECT_FALSE(filter.Settled());
  std::string data, replies;
  // Debian's telnet client agrees to all, and asks for binary output itself once more.
  filter.Feed(Bytes({kIac, kDo, kEcho, kIac, kDo, kSuppressGoAhead, kIac, kDo, kBinary, kIac, kWill,
                     kBinary, kIac, kDo, kBinary}),
              data, replies);
  // The last DO BINARY is a repeat for an option already on. Answering it could make the two sides
  // acknowledge each other without end.
  EXPECT_TRUE(filter.Settled());
  EXPECT_EQ(replies, "") << "acknowledgements get no answer";
  EXPECT_TRUE(filter.LocalOn(kEcho) && filter.LocalOn(kBinary) && filter.RemoteOn(kBinary));
  // A client that turns echo off again is told so once.
  filter.Feed(Bytes({kIac, kDont, kEcho, kIac, kDont, kEcho}), data, replies);
  // The first DONT changes the state and gets its WONT; the second finds echo already off. replies
  // was empty until then, so this is all that was added.
  EXPECT_EQ(replies, Bytes({kIac, kWont, kEcho}));
  // Each FFh is doubled and other bytes are left alone: three bytes become five.
  EXPECT_EQ(TelnetFilter::Escape(Bytes({'a', 0xFF, 0xFF})), Bytes({'a', 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(TelnetLink, NegotiatesThenGivesOnlyDataAndDoublesFFhOut) {
  using namespace telnet;
  FakeLink line;
  line.HangUpAtEnd(false);
  // The h sits between the client's answers, so it arrives while the negotiation is still reading
  // and must be held for the first Wait.
  line.Type(Bytes({kIac, kDo, kEcho, kIac, kDo, kSuppressGoAhead, kIac, kDo, kBinary, 'h', kIac,
                   kWill, kBinary}),
            Ms(20));
  line.Type(Bytes({kIac, kNop}), Ms(10)).Type("i", Ms(10));
  TelnetLink link(line);
  ASSERT_EQ(link.Negotiate(line.Now() + std::chrono::seconds(1)), std::nullopt);
  EXPECT_TRUE(link.filter().Settled());
  std::string input;
  // Nothing new has to arrive for this: the held h is handed out first.
  EXPECT_EQ(link.Wait(std::nullopt, 4096, input), LinkEvent::kInput);
  EXPECT_EQ(input, "h") << "data that came with the answers";
  // The NOP leaves no data, so the same Wait goes on until the i comes. Input is appended to what
  // the string already holds, hence "hi".
  EXPECT_EQ(link.Wait(std::nullopt, 4096, input), LinkEvent::kInput);
  EXPECT_EQ(input, "hi") << "a command alone is no input";
  ASSERT_TRUE(link.Send("\xFF"));
  // Only the tail is compared, because the output also holds what the negotiation sent.
  EXPECT_EQ(line.output().substr(line.output().size() - 2), "\xFF\xFF");
}

TEST(TelnetLink, AClientThatSaysNothingIsWaitedForASecondAtMost) {
  FakeLink line;
  line.HangUpAtEnd(false);
  TelnetLink link(line);
  ASSERT_EQ(link.Negotiate(line.Now() + std::chrono::seconds(1)), std::nullopt);
  // Exactly one second on the fake line's own clock: the wait runs to the deadline and no further.
  EXPECT_EQ(line.elapsed(), std::chrono::seconds(1));
}

// With no room for input the real line sleeps until the deadline while input waits in it,
// rather than spinning on input it may not read.
TEST(InputBound, WithNoRoomTheLineSleepsWhileInputWaits) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  // Written before the first Wait, so the socket is readable all along; a wait that still watched
  // for input would wake at once, again and again.
  ASSERT_EQ(write(ends[1], "qqqq", 4), 4);
  {
    // ends[0] is the program's side and ends[1] the caller's. The block destroys the Terminal
    // before its descriptor is closed below.
    Terminal line(ends[0], ends[0]);
    std::string input;
    // Measures this thread's CPU time, not elapsed time: sleeping adds next to nothing, while
    // spinning for 300 ms would add about 0.3 s, well over the 0.1 allowed.
    auto cpu = [] {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    };
    const double before = cpu();
    EXPECT_EQ(line.Wait(line.Now() + Ms(300), 0, input), LinkEvent::kTimeout);
    EXPECT_LT(cpu() - before, 0.1) << "300 ms of waiting, most of it asleep";
    EXPECT_TRUE(input.empty());
    // With room for two, two of the four bytes are taken and the others stay in the socket.
    EXPECT_EQ(line.Wait(line.Now() + Ms(300), 2, input), LinkEvent::kInput);
    EXPECT_EQ(input, "qq");
  }
  close(ends[0]);
  close(ends[1]);
}

// A caller who floods from the first byte: the negotiation and the probe each keep at most
// the bound and leave the rest in the line, and held data never hides an outside event.
TEST(InputBound, HoldsFromTheFirstByteInEveryPhase) {
  // One mebibyte, more than the bound, so that bytes are still left in the line after a phase has
  // filled up.
  const std::string flood(1 << 20, 'q');
  {
    FakeLink line;
    line.HangUpAtEnd(false);
    line.Type(flood, Ms(10));
    TelnetLink link(line);
    EXPECT_EQ(link.Negotiate(line.Now() + std::chrono::seconds(1)), std::nullopt);
    // A flood of q holds no telnet answer, so the negotiation runs its full second even once it
    // may hold no more.
    EXPECT_EQ(line.elapsed(), std::chrono::seconds(1)) << "the flood answered nothing";
    std::string input;
    line.Raise(LinkEvent::kTerminate);
    // The event is reported ahead of the held data, and the data is not lost: the next Wait
    // delivers it.
    EXPECT_EQ(link.Wait(std::nullopt, 1 << 20, input), LinkEvent::kTerminate);
    EXPECT_EQ(link.Wait(std::nullopt, 1 << 20, input), LinkEvent::kInput);
    // Although a mebibyte was asked for, only the held bytes come.
    EXPECT_EQ(input.size(), kInputBound) << "all that negotiation held";
    input.clear();
    // Nothing is held any more, so this reads from the line itself, where the rest of the flood
    // still waits, and the limit of 100 applies.
    EXPECT_EQ(link.Wait(std::nullopt, 100, input), LinkEvent::kInput);
    EXPECT_EQ(input.size(), 100u) << "then no more than asked for";
  }
  {
    FakeLink line;
    line.HangUpAtEnd(false);
    line.Type(flood, Ms(10));
    const ProbeOutcome outcome = ProbeCharacterSet(line, Ms(1000));
    EXPECT_EQ(outcome.typed.size(), kInputBound);
    EXPECT_EQ(line.elapsed(), Ms(1000)) << "a full bound waits for the deadline, not the bytes";
  }
}

// The probe's answers, and the keys typed around them.
TEST(CharsetProbe, TheAnswerChoosesTheProfileAndKeysAroundItAreKept) {
  using P = OutputProfile;
  // The terminal reports where its cursor stands after the question: column 2 means one cell was
  // used, column 3 two. typed is the input with that report cut out, so "2", Down, report, "x"
  // leaves "2", Down, "x". A report for row 1 has the form of a modified F3 and is kept as a key.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> chunks;  // bytes and the milliseconds before them
    std::optional<P> profile;
    std::string typed;
  } cases[] = {
      {"column 2: UTF-8", {{"\x1B[25;2R", 5}}, P::kUtf8, ""},
      {"column 3: one byte a cell", {{"\x1B[25;3R", 5}}, P::kCp437, ""},
      {"another column: the locale", {{"\x1B[25;5R", 5}}, std::nullopt, ""},
      {"a 24-row window, one cell on: UTF-8", {{"\x1B[24;2R", 5}}, P::kUtf8, ""},
      {"a 24-row window, two cells on: one byte a cell", {{"\x1B[24;3R", 5}}, P::kCp437, ""},
      {"no answer: the locale", {}, std::nullopt, ""},
      {"an answer after the bound: the locale", {{"\x1B[25;2R", 1200}}, std::nullopt, ""},
      {"split across reads", {{"\x1B[2", 5}, {"5;", 5}, {"3R", 5}}, P::kCp437, ""},
      {"keys before and after", {{"2\x1B[B\x1B[25;2Rx", 5}}, P::kUtf8, "2\x1B[Bx"},
      {"a modified F3 is a key", {{"\x1B[1;2R", 5}, {"\x1B[25;2R", 5}}, P::kUtf8, "\x1B[1;2R"},
      {"a column of many digits: no answer",
       {{"\x1B[25;99999999999999999999R", 5}},
       std::nullopt,
       "\x1B[25;99999999999999999999R"},
  };
  for (const Case& c : cases) {
    FakeLink line;
    line.HangUpAtEnd(false);
    // Each delay counts from the chunk before, so the split answer arrives at 5, 10 and 15 ms.
    for (const auto& [bytes, after] : c.chunks) line.Type(bytes, Ms(after));
    ProbeOutcome outcome = ProbeCharacterSet(line, Ms(1000));
    EXPECT_EQ(line.output(), kCharsetProbe) << c.name;
    EXPECT_EQ(outcome.profile, c.profile) << c.name;
    EXPECT_FALSE(outcome.ended) << c.name;
    // The late row's answer comes at 1200 ms, after the probe has given up at 1000, so only its
    // profile and its end are checked.
    if (std::string(c.name).find("after the bound") == std::string::npos) {
      EXPECT_EQ(outcome.typed, c.typed) << c.name;
    }
  }
}

// A line slow to take the question: its draining is no end, and the answer still decides.
TEST(CharsetProbe, ALineThatTakesTheQuestionSlowlyIsStillAsked) {
  FakeLink line;
  line.HangUpAtEnd(false);
  // The stall is over at 50 ms and the answer comes at 100, both well inside the second the probe
  // allows.
  line.StallAfter(3, Clock::time_point{} + Ms(50));
  line.Type("\x1B[25;2R", Ms(100));
  ProbeOutcome outcome = ProbeCharacterSet(line, Ms(1000));
  EXPECT_FALSE(outcome.ended);
  EXPECT_EQ(outcome.profile, OutputProfile::kUtf8);
  EXPECT_EQ(line.output(), kCharsetProbe);
}

// The real line: a wait reports that the line has taken the last of what waited to be sent,
// so that the next frame goes out then, not at some later key.
TEST(Terminal, AWaitReportsThatTheLineHasTakenItsLastByte) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  {
    Terminal terminal(ends[0], ends[0]);
    const std::string frame(1 << 20, 'x');
    ASSERT_TRUE(terminal.Send(frame));
    // The frame must be larger than the socket takes at once; with nothing left unsent there would
    // be no draining to wait for.
    ASSERT_GT(terminal.Unsent(), 0u) << "the line took a megabyte at once";
    // The other end has to be emptied while Wait runs, or the rest could never go out, hence a
    // thread. It starts after the last ASSERT, because returning early with an unjoined thread
    // would end the whole program.
    std::thread reader([&] {
      std::vector<char> buffer(65536);
      for (std::size_t got = 0; got < frame.size();) {
        const ssize_t n = read(ends[1], buffer.data(), buffer.size());
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
    });
    std::string input;
    // The 30 seconds are only a ceiling for a failing run. The reader sends nothing back, so no
    // input can end the wait first.
    const LinkEvent event =
        terminal.Wait(terminal.Now() + std::chrono::seconds(30), kInputBound, input);
    // Joined before the block ends, since the thread reads from ends[1] and uses frame.
    reader.join();
    EXPECT_EQ(event, LinkEvent::kDrained);
    EXPECT_EQ(terminal.Unsent(), 0u);
  }
  close(ends[0]);
  close(ends[1]);
}

// The waits of an end on a line that takes nothing share one patience: once a drain has
// found it stuck, a later one (the terminal's own, at its end) gives up at once, however much
// patience it is given; once the line has caught up, it is waited on again.
TEST(Terminal, AStuckLineIsWaitedOnOncePerEnd) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  {
    Terminal terminal(ends[0], ends[0]);
    ASSERT_TRUE(terminal.Send(std::string(1 << 20, 'x')));
    ASSERT_GT(terminal.Unsent(), 0u);
    EXPECT_FALSE(terminal.Drain(Ms(100)));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(terminal.Drain(std::chrono::seconds(20)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10))
        << "the second drain waited again";
    // Caught up: a new frame is waited on again, and drains.
    std::thread reader([&] {
      std::vector<char> buffer(65536);
      for (std::size_t got = 0; got < (1u << 20) + 3;) {
        const ssize_t n = read(ends[1], buffer.data(), buffer.size());
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
    });
    std::string input;
    EXPECT_EQ(terminal.Wait(terminal.Now() + std::chrono::seconds(30), kInputBound, input),
              LinkEvent::kDrained);
    ASSERT_TRUE(terminal.Send("abc"));
    EXPECT_TRUE(terminal.Drain(std::chrono::seconds(30)));
    reader.join();
  }
  close(ends[0]);
  close(ends[1]);
}

TEST(CharsetProbe, AnAnswerThatComesLateIsNeverAKey) {
  FakeLink link;
  // No probe runs here, so it is the key decoder that must swallow the report; the 2 after the R
  // is the real key.
  link.Type("\x1B[25;2R2");
  Console console(link, OutputProfile::kCp437);
  EXPECT_EQ(console.GetKey(), '2');
}

// "abc", Esc and "de" in one burst: the Esc clears the line and nothing is lost.
TEST(Bursts, EscFollowedAtOnceByAKeyIsBothKeys) {
  FakeLink link;
  // The literal is split because \x takes every hex digit that follows, and d and e are hex
  // digits.
  link.Type(
      "abc\x1B"
      "de\r");
  Console console(link, OutputProfile::kUtf8);
  console.MoveCursor(1, 1);
  // Esc and d reach the console as one key with two meanings. A line of text takes it as Esc,
  // which clears abc, and then as the character d.
  EXPECT_EQ(console.ReadLine(), "de");
  FakeLink menu;
  menu.Type("\x1Bm");
  Console at_menu(menu, OutputProfile::kUtf8);
  // GetKey gives the same kind of key as an extended one, in two calls: 0 first, then the scan
  // code.
  EXPECT_EQ(at_menu.GetKey(), 0);
  EXPECT_EQ(at_menu.GetKey(), 0x32) << "Alt+M's scan code, which moves the marker down";
}

TEST(CtrlL, PaintsTheScreenAnewAndIsNoCharacter) {
  FakeLink link;
  link.HangUpAtEnd(false);
  // The pauses make three separate bursts, so the echo of a goes out before Ctrl-L is read.
  link.Type("a", Ms(10)).Type("\x0C", Ms(10)).Type("b\r", Ms(10));
  Console console(link, OutputProfile::kUtf8);
  console.WriteText("form");
  console.MoveCursor(1, 2);
  EXPECT_EQ(console.ReadLine(), "ab");
  // The screen before any key, the echo of a, and the repaint. b and Enter come in one burst and
  // add no send of their own before ReadLine returns.
  ASSERT_EQ(link.sends().size(), 3u);
  EXPECT_EQ(link.sends()[1], "a") << "the echo alone";
  // ESC [2J clears the terminal, so the text written earlier has to be sent again in the same
  // piece.
  EXPECT_NE(link.sends()[2].find("\x1B[2J"), std::string::npos) << "then the whole screen";
  EXPECT_NE(link.sends()[2].find("form"), std::string::npos);
}

}  // namespace
}  // namespace zoq
