#include "dov_azu_support/data_parsers/mxp_head_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_send_processor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <tuple>

namespace dov {
namespace {

using namespace std::chrono_literals;
using Chunks = std::vector<std::vector<std::string>>;

// A packet as a short text: an item's text with its menu as [desc>cmd,...], an expiry as {name}.
std::string render(const vistra::DisplayPacket& packet) {
    if (auto* expire = std::get_if<vistra::packet::Expire>(&packet)) return "{" + expire->name + "}";
    auto* data = std::get_if<vistra::packet::Data>(&packet);
    if (!data) return "<other>";
    const auto& item = *data->item;
    std::string out = item.text;
    if (item.custom_font) out += "@" + std::to_string(item.size) + (item.font == 1 ? "b" : "");
    if (item.relative_size) out += "~" + std::to_string(item.relative_size);
    if (item.action) {
        out += "[" + item.action->title + ":";
        for (const auto& a : item.action->items) out += a.desc + ">" + a.cmd + ",";
        out += "]";
    }
    return out;
}

struct MxpFixture {
    telnet::OutgoingQueue::Ends queue = telnet::OutgoingQueue::make(16);
    std::shared_ptr<std::atomic<bool>> agreed = std::make_shared<std::atomic<bool>>(false);
    MxpProcessor mxp{telnet::TelnetSender(queue.sender), agreed};

    MxpFixture() {
        mxp.add_tag_handler(std::make_shared<MxpHeadProcessor>(std::make_shared<std::atomic<vistra::Font>>(0),
                                                               std::make_shared<std::atomic<std::int32_t>>(16),
                                                               [](vistra::Font f) { return f | 1; }));
        mxp.add_tag_handler(std::make_shared<MxpSendProcessor>());
        mxp.add_tag_handler(std::make_shared<MxpExpireProcessor>());
    }
    // Runs each chunk through the processor; returns what left it, chunk by chunk.
    std::vector<std::vector<std::string>> run(const Chunks& chunks) {
        std::vector<std::vector<std::string>> out;
        for (const auto& texts : chunks) {
            std::vector<MarkedPacket> packets;
            for (const auto& t : texts) packets.push_back({vistra::data_packet(vistra::new_text_item(t)), 0});
            mxp.process("", packets);
            out.emplace_back();
            for (const auto& p : packets) out.back().push_back(render(p.packet));
        }
        return out;
    }
    void enable() {
        run({{"\x1b[1z<SUPPORT>"}});
        ASSERT_TRUE(queue.receiver.recv_for(10s));
    }
    std::vector<std::string> release(bool waited = false) {
        std::vector<MarkedPacket> packets;
        if (waited)
            mxp.release_waited(packets);
        else
            mxp.release_held(packets);
        std::vector<std::string> out;
        for (const auto& p : packets) out.push_back(render(p.packet));
        return out;
    }
};

TEST(MxpProcessor, AgreedByNegotiationWithoutSupportQueryAndTheQueryStillAnswered) {
    MxpFixture f;
    const Chunks link = {{"(\x1b[1z<send>\x1b[7zY\x1b[1z</send>\x1b[7z)? "}};
    EXPECT_EQ(f.run(link)[0], (std::vector<std::string>{"(<send>Y</send>)? "})) << "not agreed yet";
    f.agreed->store(true);
    EXPECT_EQ(f.run(link)[0], (std::vector<std::string>{"(", "Y[:Y>Y,]", ")? "}));
    EXPECT_FALSE(f.queue.receiver.try_recv()) << "no query, no reply";
    EXPECT_EQ(f.run({{"a\x1b[1z<support>b"}})[0], (std::vector<std::string>{"ab"}));
    auto reply = f.queue.receiver.recv_for(10s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::string(reply.value().begin(), reply.value().end()), "\x1b[1z<SUPPORTS +image>\r\n");
}

TEST(MxpProcessor, SupportQueryAnsweredOnceAndMarkupIgnoredBefore) {
    MxpFixture f;
    auto out = f.run({{"\x1b[1z<SEND>n</SEND>"}, {"hi\x1b[1z<SUPPORT>there"}, {"\x1b[1z<SUPPORT>"}});
    EXPECT_EQ(out[0], (std::vector<std::string>{"<SEND>n</SEND>"})) << "text before MXP, escape consumed";
    EXPECT_EQ(out[1], (std::vector<std::string>{"hithere"}));
    auto reply = f.queue.receiver.recv_for(10s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::string(reply.value().begin(), reply.value().end()), "\x1b[1z<SUPPORTS +image>\r\n");
    EXPECT_FALSE(f.queue.receiver.recv_for(200ms)) << "answered twice";
}

TEST(MxpProcessor, BeforeMxpPacketsGoOnInOrderWithIdsThatNeverRepeat) {
    MxpFixture f;
    std::vector<MarkedPacket> packets;
    packets.push_back({vistra::data_packet(vistra::new_text_item("a")), 3});
    packets.push_back({vistra::packet::CursorUp{2}, 0});
    auto piece = vistra::new_text_item("b");
    const std::int64_t first = std::get<vistra::packet::Data>(packets[0].packet).item->id;
    piece.id = first;
    packets.push_back({vistra::data_packet(std::move(piece)), 0});
    f.mxp.process("", packets);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(render(packets[0].packet), "a");
    EXPECT_EQ(packets[0].chat_mark, 3);
    EXPECT_TRUE(std::holds_alternative<vistra::packet::CursorUp>(packets[1].packet));
    EXPECT_EQ(render(packets[2].packet), "b");
    EXPECT_EQ(std::get<vistra::packet::Data>(packets[0].packet).item->id, first);
    EXPECT_GT(std::get<vistra::packet::Data>(packets[2].packet).item->id, first);
}

TEST(MxpProcessor, TagsToPackets) {
    struct Case {
        const char* name;
        Chunks in;
        std::vector<std::vector<std::string>> out;
    };
    const std::vector<Case> cases = {
        {"send with hints",
         {{"go \x1b[1z<SEND \"look|n\" hint=\"Look|North\">north</SEND> now"}},
         {{"go ", "north[:Look>look,North>n,]", " now"}}},
        {"hint title, surplus command dropped, prompt flag",
         {{"\x1b[1z<SEND \"a|b|c\" prompt hint=\"Exits|A|B|C|D\">x</SEND>"}},
         {{"x[Exits:A>a,B>b,C>c,]"}}},
        {"href honoured, query kept",
         {{"\x1b[1z<SEND href=\"get x?a=b&c=d\">t</SEND>"}},
         {{"t[:>get x?a=b&c=d,]"}}},
        {"no hidden lines in commands",
         {{"\x1b[1z<SEND \"say hi\r\nquit\">t</SEND>"}},
         {{"t[:>say hiquit,]"}}},
        {"send without attributes sends its text",
         {{"\x1b[1z<SEND>t</SEND>"}},
         {{"t[:t>t,]"}}},
        {"send with only a hint", {{"\x1b[1z<SEND hint=\"h\">t</SEND>"}}, {{"t[:h>,]"}}},
        {"expire keeps the rest", {{"a\x1b[1z<EXPIRE links>b"}}, {{"a", "{links}", "b"}}},
        {"expire with key/value does nothing", {{"a\x1b[1z<EXPIRE name=x>b"}}, {{"a", "b"}}},
        {"headings",
         {{"\x1b[1z<H1>Big</H1>\x1b[1z<SMALL>s</SMALL>\x1b[1z<h1>l</h1>"}},
         {{"Big@32b~7", "s@8b~1", "l@32b~7"}}},
        {"tag split over chunks is held back",
         {{"a\x1b[1z<SEND hr"}, {"ef=\"n\">go</SEND>b"}},
         {{}, {"a", "go[:>n,]", "b"}}},
        {"content across items in one look is one item", {{"\x1b[1z<SEND \"x\">o", "ne</SEND>!"}}, {{"one[:>x,]", "!"}}},
        {"close tag split over items",
         {{"\x1b[1z<SEND \"x\">one</SE"}, {"ND>two"}},
         {{}, {"one[:>x,]", "two"}}},
        {"mismatched pair: the markup goes", {{"\x1b[1z<B>x</C>"}}, {{"x"}}},
        {"nested close dropped", {{"x</B></C>y"}}, {{"x</B></C>y"}}},
        {"no handler: tags still vanish", {{"\x1b[1z<B>bold</B>."}}, {{"bold", "."}}},
        {"locked mode skips tags, first lock removed",
         {{"\x1b[4z\x1b[1z<B>x</B>\x1b[7z"}, {"\x1b[7z\x1b[1z<B>y</B>"}},
         {{"<B>x</B>"}, {"y"}}},
        {"close without open stays", {{"a</SEND>b"}}, {{"a</SEND>b"}}},
        {"lower-case link with mode sequences inside",
         {{"\x1b[1z<send>\x1b[7zY\x1b[1z</send>\x1b[7z"}},
         {{"Y[:Y>Y,]"}}},
        {"mixed-case names", {{"\x1b[1z<Send href=\"look\">x</send>"}}, {{"x[:>look,]"}}},
        {"lower-case expire", {{"a\x1b[1z<expire links>b"}}, {{"a", "{links}", "b"}}},
        {"lower-case tag without handler", {{"\x1b[1z<b>bold</b>."}}, {{"bold", "."}}},
        {"lone mode sequences", {{"a\x1b[7zb\x1b[0z\x1b[12zc"}}, {{"abc"}}},
        {"open tag waits for its close in the next read",
         {{"\x1b[1z<SEND \"north\">nor"}, {"th</SEND>\r\n"}},
         {{}, {"north[:>north,]", "\r\n"}}},
        {"unclosed tag ends with its line", {{"\x1b[1z<COLOR red>hi\r\n"}}, {{"hi\r\n"}}},
        {"an unclosed tag waits for its line end, however many reads that takes",
         {{"\x1b[1z<COLOR red>a"}, {"b"}, {"c"}, {"d\r\n"}},
         {{}, {}, {}, {"a", "b", "c", "d\r\n"}}},
        {"a stray </ in chat holds nothing", {{"say 1 </ 2"}}, {{"say 1 </ 2"}}},
        {"a cut-off close tag outside a secure line is text at once", {{"x </"}, {"and more\r\n"}},
         {{"x </"}, {"and more\r\n"}}},
        {"a cut-off close tag in a secure line is held one line at most",
         {{"\x1b[1z<B>x</"}, {"and more\r\n"}},
         {{}, {"x</", "and more\r\n"}}},
        {"a tag no handler takes vanishes", {{"Hi\r\n\x1b[1z<VERSION>\x1b[7z\r\nnext\r\n"}}, {{"Hi\r\n\r\nnext\r\n"}}},
        {"a stray secure close tag vanishes", {{"stray \x1b[1z</SEND>\r\n"}}, {{"stray \r\n"}}},
        {"plain close tags and a lone < stay text", {{"a </b> c < d\r\n"}}, {{"a </b> c < d\r\n"}}},
        {"a secure line ends with its line", {{"\x1b[1z<B>x</B>\r\ny</B>\r\n"}}, {{"x", "\r\ny</B>\r\n"}}},
        {"case-insensitive pair", {{"\x1b[1z<SeNd \"go\">x</sEnD>"}}, {{"x[:>go,]"}}},
        {"a link's content over three reads",
         {{"\x1b[1z<SEND \"north\">nor"}, {"t"}, {"h</SEND>.\r\n"}},
         {{}, {}, {"north[:>north,]", ".\r\n"}}},
        {"a link cut into many reads",
         {{"\x1b[1z"}, {"<SEND \"no"}, {"rth\">n"}, {"o"}, {"r"}, {"t"}, {"h</"}, {"SEND>"}, {".\r\n"}},
         {{}, {}, {}, {}, {}, {}, {}, {"north[:>north,]"}, {".\r\n"}}},
        {"pairs before a cut-off tag keep their places",
         {{"[ \x1b[1z<send>\x1b[7zn\x1b[1z</send>\x1b[7z \x1b[1z<se"}, {"nd>\x1b[7ze\x1b[1z</send>\x1b[7z ]\r\n"}},
         {{}, {"[ ", "n[:n>n,]", " ", "e[:e>e,]", " ]\r\n"}}},
        {"an open tag whose line ended lets no later link go before its close",
         {{"\x1b[1z<VERSION>\x1b[7z\r\n[ Exits: \x1b[1z<send>\x1b[7zn"}, {"\x1b[1z</send>\x1b[7z ]\r\n"}},
         {{}, {"\r\n[ Exits: ", "n[:n>n,]", " ]\r\n"}}},
        {"every tag of a secure line is read, not only the first",
         {{"\x1b[1z<SEND>north</SEND> <SEND>east</SEND>\r\n"}},
         {{"north[:north>north,]", " ", "east[:east>east,]", "\r\n"}}},
        {"an open tag later in a secure line",
         {{"\x1b[1z<B>bold</B> and <SEND href=\"go\">x</SEND>\r\n"}},
         {{"bold", " and ", "x[:>go,]", "\r\n"}}},
        {"nested links in a secure line",
         {{"\x1b[1z<send href=\"d\"><send href=\"e\">deep</send></send>\r\n"}},
         {{"deep[:>e,]", "\r\n"}}},
        {"unclosed tags in a secure line end with it",
         {{"\x1b[1z<send href=\"d\"><send href=\"e\">deep\r\n"}},
         {{"deep\r\n"}}},
        {"the line after a secure line is text again", {{"\x1b[1z<B>x</B>\r\n<B>y</B>\r\n"}},
         {{"x", "\r\n<B>y</B>\r\n"}}},
        {"a locked line keeps all its tags as text", {{"\x1b[2z<SEND>x</SEND> <B>y</B>\r\n"}},
         {{"<SEND>x</SEND> <B>y</B>\r\n"}}},
        {"an open line keeps all its tags as text", {{"\x1b[0z<B>x</B> <B>y</B>\r\n"}},
         {{"<B>x</B> <B>y</B>\r\n"}}},
        {"a later line mode takes over the rest of the line", {{"\x1b[1z<B>x</B>\x1b[2z <B>y</B>\r\n"}},
         {{"x", " <B>y</B>\r\n"}}},
        {"a cut-off open tag is released at the line end",
         {{"a\x1b[1z<SEND hr"}, {"ef lost\r\nmore"}},
         {{}, {"a<SEND hr", "ef lost\r\nmore"}}},
    };
    for (const auto& c : cases) {
        MxpFixture f;
        f.enable();
        EXPECT_EQ(f.run(c.in), c.out) << c.name;
    }
}

TEST(MxpProcessor, HeldTextIsReleasedAsItStands) {
    struct Case {
        const char* name;
        std::string read;
        std::vector<std::string> released;
        std::string next;
        std::vector<std::string> then;
    };
    const Case cases[] = {
        {"an open tag that never closes", "Say \x1b[1z<B>bold", {"Say bold"}, "</B> more\r\n", {" more\r\n"}},
        {"a cut-off open tag", "a\x1b[1z<SEND hr", {"a<SEND hr"}, "ef>x\r\n", {"ef>x\r\n"}},
        {"a cut-off close tag", "\x1b[1z<SEND>go</", {"go</"}, "SEND>\r\n", {"SEND>\r\n"}},
    };
    for (const Case& c : cases) {
        MxpFixture f;
        f.enable();
        EXPECT_TRUE(f.run({{c.read}})[0].empty()) << c.name;
        EXPECT_TRUE(f.mxp.holds_text()) << c.name;
        EXPECT_EQ(f.release(), c.released) << c.name;
        EXPECT_FALSE(f.mxp.holds_text()) << c.name;
        EXPECT_EQ(f.run({{c.next}})[0], c.then) << c.name;
    }
    MxpFixture f;
    f.enable();
    for (const char* prompt : {"Enter a number <", "Say something: </"})
        EXPECT_EQ(f.run({{prompt}})[0], std::vector<std::string>{prompt}) << "outside a secure line nothing waits";
}

std::vector<std::string> flat(const std::vector<std::vector<std::string>>& reads) {
    std::vector<std::string> out;
    for (const auto& read : reads) out.insert(out.end(), read.begin(), read.end());
    return out;
}

// A pause between two reads as the receive task takes it: a short one (a prompt's) lets the text
// before a tag go, a long one a link's content too; a cut-off tag waits for its bytes however
// long the pause.
TEST(MxpProcessor, PausesNeverShowMarkupAndLinksSurviveShortOnes) {
    struct Case {
        const char* name;
        std::string read, next;
        bool long_pause;
        std::vector<std::string> at_pause;
        std::vector<std::string> whole;  // empty: as the two reads in one
    };
    const Case cases[] = {
        {"after the open tag", "Exits: \x1b[1z<SEND \"look|north\" hint=\"go\">", "look</SEND> ]\r\n", false, {"Exits: "}, {}},
        {"inside the open tag", "Exits: \x1b[1z<SEND \"look|no", "rth\" hint=\"go\">look</SEND> ]\r\n", false, {"Exits: "}, {}},
        {"inside the text", "Exits: \x1b[1z<SEND \"look|north\" hint=\"go\">lo", "ok</SEND> ]\r\n", false, {"Exits: "}, {}},
        {"inside the close tag", "Exits: \x1b[1z<SEND \"look|north\" hint=\"go\">look</SE", "ND> ]\r\n", false, {"Exits: "}, {}},
        {"after a mode sequence", "Exits: \x1b[1z", "<SEND \"look|north\" hint=\"go\">look</SEND> ]\r\n", false, {"Exits: "}, {}},
        {"a secure line's close tag cut", "[ \x1b[1z<send>\x1b[7zn\x1b[1z</se", "nd>\x1b[7z e ]\r\n", false, {"[ "}, {}},
        {"only a tag held", "\x1b[1z<SEND \"look|north\" hint=\"go\">lo", "ok</SEND>\r\n", false, {}, {}},
        {"a long pause in a link's text", "Exits: \x1b[1z<send>lo", "ok</send> ]\r\n", true, {"Exits: ", "lo"},
         {"Exits: ", "lo", "ok ]\r\n"}},
        {"a long pause in a close tag", "\x1b[1z<send>look</se", "nd> ]\r\n", true, {"look"}, {"look", " ]\r\n"}},
        {"a long pause in an open tag", "a \x1b[1z<send hr", "ef=\"x\">x</send>\r\n", true, {"a "}, {}},
    };
    for (const Case& c : cases) {
        MxpFixture whole;
        whole.enable();
        const auto expected = c.whole.empty() ? flat(whole.run({{c.read + c.next}})) : c.whole;
        MxpFixture f;
        f.enable();
        std::vector<std::string> kept = flat(f.run({{c.read}}));
        std::vector<std::string> at_pause;
        for (HeldText held = f.mxp.held_text();
             held == HeldText::text || (c.long_pause && held == HeldText::tag_content); held = f.mxp.held_text()) {
            const auto released = f.release(true);
            at_pause.insert(at_pause.end(), released.begin(), released.end());
        }
        EXPECT_EQ(at_pause, c.at_pause) << c.name;
        kept.insert(kept.end(), at_pause.begin(), at_pause.end());
        const auto rest = flat(f.run({{c.next}}));
        kept.insert(kept.end(), rest.begin(), rest.end());
        EXPECT_EQ(kept, expected) << c.name;
        EXPECT_FALSE(f.mxp.holds_text()) << c.name;
    }
}

TEST(MxpProcessor, EndlessCutOffTagIsGivenUp) {
    MxpFixture f;
    f.enable();
    EXPECT_TRUE(f.run({{"\x1b[1z<SEND "}})[0].empty());
    auto out = f.run({{std::string(MxpProcessor::kPendingLimit + 10, 'x')}});
    ASSERT_EQ(out[0].size(), 2u);
    EXPECT_EQ(out[0][0], "<SEND ");

    MxpFixture open;
    open.enable();
    EXPECT_TRUE(open.run({{"\x1b[1z<B>bold "}})[0].empty());
    const std::string more(MxpProcessor::kPendingLimit, 'x');
    EXPECT_EQ(open.run({{more}})[0], (std::vector<std::string>{"bold ", more})) << "an open tag waits for so many bytes at most";
}

// A long read of many links is taken apart in slices: every link comes out whole wherever a
// slice ends, and one that the read ends inside is kept for its close.
TEST(MxpProcessor, ALongReadOfManyLinksKeepsEveryLink) {
    MxpFixture f;
    f.enable();
    const std::string between = ", or else ";
    std::string read = "\x1b[1z";
    std::size_t shown = 0;
    std::vector<std::string> expected;
    for (int n = 0; n < 2000; ++n) {
        const std::string name = "l" + std::to_string(n);
        read += "<send>" + name + "</send>" + between;
        shown += name.size() + between.size();
        expected.push_back(name + "[:" + name + ">" + name + ",]");
        expected.push_back(between);
    }
    ASSERT_GT(shown, MxpProcessor::kPendingLimit);
    const auto out = f.run({{read + "<send>la"}, {"st</send>\n"}});
    std::vector<std::string> all = out[0];
    all.insert(all.end(), out[1].begin(), out[1].end());
    expected.insert(expected.end(), {"last[:last>last,]", "\n"});
    EXPECT_EQ(all, expected);
}

TEST(MxpProcessor, ItemsLeaveWithDistinctRisingIdsAndHandlersHearThem) {
    struct Recorder : MxpTagHandler {
        std::vector<std::pair<std::int64_t, std::int64_t>> seen;
        void handle_tag(const MxpTag&, std::size_t, std::size_t, PacketList&) override {}
        std::vector<std::string> tag_names() const override { return {"R"}; }
        bool has_post_process() const override { return true; }
        void post_process(std::int64_t old_id, std::int64_t new_id) override { seen.emplace_back(old_id, new_id); }
    };
    const auto id_of = [](const MarkedPacket& p) { return std::get<vistra::packet::Data>(p.packet).item->id; };
    MxpFixture f;
    auto recorder = std::make_shared<Recorder>();
    f.mxp.add_tag_handler(recorder);

    // An item that is not cut keeps the one id it was made with.
    std::vector<MarkedPacket> packets;
    packets.push_back({vistra::data_packet(vistra::new_text_item("a")), 5});
    const std::int64_t kept = id_of(packets[0]);
    f.mxp.process("", packets);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(id_of(packets[0]), kept);
    EXPECT_EQ(packets[0].chat_mark, 5);
    EXPECT_EQ(recorder->seen, (std::vector<std::pair<std::int64_t, std::int64_t>>{{kept, kept}}));

    // The pieces of a cut item, and an older item after them, get ids that rise.
    f.enable();
    recorder->seen.clear();
    packets.clear();
    packets.push_back({vistra::data_packet(vistra::new_text_item("x")), 0});
    const std::int64_t older = id_of(packets[0]);
    packets.push_back({vistra::data_packet(vistra::new_text_item("a\x1b[1z<SEND>b</SEND>c")), 7});
    const std::int64_t cut = id_of(packets[1]);
    std::swap(packets[0], packets[1]);
    f.mxp.process("", packets);
    std::vector<std::int64_t> ids;
    std::vector<std::string> texts;
    for (const auto& p : packets) {
        ids.push_back(id_of(p));
        texts.push_back(std::get<vistra::packet::Data>(p.packet).item->text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c", "x"}));
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0], cut);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(packets[2].chat_mark, 7);
    EXPECT_EQ(packets[3].chat_mark, 0);
    ASSERT_EQ(recorder->seen.size(), 4u);
    EXPECT_EQ(recorder->seen[3], std::make_pair(older, ids[3]));
}

TEST(MxpAttrs, SplitAtFirstEqualsAndSizesClamped) {
    MxpTag tag;
    parse_tag_attrs(tag, R"( URL="http://h/a?x=1&y=2" FNAME=p.png "quoted one" plain W=99999 H=abc)");
    ASSERT_TRUE(tag.attrs);
    EXPECT_EQ(tag.attrs->size(), 6u);
    EXPECT_EQ(std::get<MxpTagKvAttr>((*tag.attrs)[0]), (MxpTagKvAttr{"URL", "http://h/a?x=1&y=2"}));
    EXPECT_EQ(std::get<std::string>((*tag.attrs)[2]), "quoted one");
    EXPECT_EQ(std::get<std::string>((*tag.attrs)[3]), "plain");
    PlaceholderImage p = make_placeholder_image(tag);
    EXPECT_EQ(p.source, "http://h/a?x=1&y=2/p.png");
    EXPECT_EQ(p.width, static_cast<std::int32_t>(kMaxPlaceholderSide));
    EXPECT_EQ(p.height, 16);
    const auto item = placeholder_item(tag);
    EXPECT_TRUE(item.is_image);
    EXPECT_EQ(item.text, "loading...");
    EXPECT_EQ(item.target_w, static_cast<std::int32_t>(kMaxPlaceholderSide));
    // The grey picture of the clamped size, shared by the placeholders of that size.
    ASSERT_TRUE(item.image);
    EXPECT_EQ(std::make_tuple(item.image->w, item.image->h, item.image->depth),
              std::make_tuple(static_cast<std::int32_t>(kMaxPlaceholderSide), 16, std::uint8_t{1}));
    EXPECT_EQ(item.image->pixels, std::vector<std::uint8_t>(kMaxPlaceholderSide * 16, 192));
    EXPECT_EQ(placeholder_item(tag).image, item.image);
    parse_tag_attrs(tag, " W=0 H=10");
    EXPECT_FALSE(placeholder_item(tag).image) << "no picture of an empty size";
}

}  // namespace
}  // namespace dov
