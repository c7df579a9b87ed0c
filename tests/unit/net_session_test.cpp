// The network session's protocol without a socket: messages from the
// other machine handed in as the wire might deliver them, the outbox read
// back as the other machine would decode it.
#include <gtest/gtest.h>

#include "net/rollback.h"
#include "net/session.h"
#include "object_fixture.h"

namespace {

const unsigned SEED = 77;
const uint32_t START = 5000; // the caller's clock at the start

class NetSessionTest : public ObjectFixture {
  protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        start(0);
    }

    void TearDown() override
    {
        stop_rollback();
        ObjectFixture::TearDown();
    }

    void start(int local)
    {
        ASSERT_EQ(0, start_rollback(local, SEED, 0));
        start_session(&s, 0, START);
    }

    // The other machine's controls for first .. first + count - 1, all c.
    void heard(uint32_t first, uint32_t count, unsigned char c = 0, uint32_t acked = 0)
    {
        NET_MESSAGE m;
        m.kind = MSG_INPUTS;
        m.inputs.first = first;
        m.inputs.acked = acked;
        m.inputs.controls.assign(count, c);
        session_take(&s, m, START);
    }

    void take(NET_KIND kind, uint32_t moment, uint64_t hash = 0)
    {
        NET_MESSAGE m;
        m.kind = kind;
        m.moment = moment;
        m.hash = hash;
        session_take(&s, m, START);
    }

    // Steps the game n milliseconds with own controls c, as the frame does.
    void play(uint32_t n, unsigned char c = 0)
    {
        for (uint32_t i = 0; i < n; i++) {
            uint32_t ms = add_local_input(c);
            ASSERT_NE(0u, ms);
            session_record_local(&s, ms, c);
            ASSERT_EQ(ROLLBACK_OK, advance_rollback());
            session_scan_confirmed(&s);
        }
    }

    // What the outbox holds, decoded, and emptied.
    std::vector<NET_MESSAGE> sent()
    {
        std::vector<NET_MESSAGE> out;
        for (const NET_OUTGOING &o : s.outbox) {
            NET_MESSAGE m;
            EXPECT_TRUE(decode_message(o.bytes.data(), o.bytes.size(), &m));
            out.push_back(m);
        }
        s.outbox.clear();
        return out;
    }

    NET_INPUTS inputs_sent(uint32_t now)
    {
        session_send_inputs(&s, now, false);
        std::vector<NET_MESSAGE> out = sent();
        EXPECT_EQ(1u, out.size());
        return out.empty() ? NET_INPUTS{} : out.back().inputs;
    }

    NET_SESSION s;
};

// Lost, repeated, reordered and overlapping messages: only what joins on
// to what is known is taken, so nothing is missed and nothing taken twice.
TEST_F(NetSessionTest, InputsJoinOnWhateverOrderTheyArriveIn)
{
    const struct {
        uint32_t first, count;
        unsigned char controls;
        uint32_t heard_after;
    } arrivals[] = {
        {1, 10, CONTROL_LEFT, 10},   {21, 10, CONTROL_FIRE, 10}, // 11..20 lost: a gap is not taken
        {11, 10, CONTROL_RIGHT, 20},                             // the lost ones, late
        {21, 10, CONTROL_FIRE, 30},                              // resent after the loss
        {1, 10, CONTROL_LEFT, 30},                               // an old message again
        {5, 3, CONTROL_FIRE, 30},                                // an old span with other controls
        {25, 16, CONTROL_FIRE, 40},                              // overlapping the known end
        {0, 5, CONTROL_FIRE, 40},                                // millisecond 0 is nobody's
        {42, 5, CONTROL_FIRE, 40},                               // one past the end
    };
    for (const auto &a : arrivals) {
        heard(a.first, a.count, a.controls);
        EXPECT_EQ(a.heard_after, s.remote_heard) << "after " << a.first << "+" << a.count;
    }
    play(50);
    EXPECT_EQ(40u, rollback_confirmed());
    for (uint32_t ms = 1; ms <= 40; ms++) {
        unsigned char want = ms <= 10 ? CONTROL_LEFT : ms <= 20 ? CONTROL_RIGHT : CONTROL_FIRE;
        ASSERT_EQ(want, rollback_controls(ms, 1)) << ms;
    }
    EXPECT_EQ(40u, inputs_sent(START + 100).acked) << "the acknowledgement is what joins on";
    EXPECT_EQ(-1, s.status);
}

// Own controls go out from just past what the other acknowledged, at once
// when they change and on a beat otherwise; an acknowledgement of more than
// was sent, or of less than before, changes nothing.
TEST_F(NetSessionTest, AcknowledgementsDecideWhatIsSentAgain)
{
    play(10);
    play(20, CONTROL_FORWARD);
    NET_INPUTS first = inputs_sent(START + 100);
    EXPECT_EQ(1u, first.first);
    ASSERT_EQ(30u, first.controls.size());
    EXPECT_EQ(CONTROL_FORWARD, first.controls.back());

    session_send_inputs(&s, START + 110, false);
    EXPECT_TRUE(sent().empty()) << "nothing new, and the beat not yet due";
    session_send_inputs(&s, START + 110, true);
    EXPECT_EQ(1u, sent().size()) << "a change goes at once";

    heard(0, 0, 0, 20);
    EXPECT_EQ(21u, inputs_sent(START + 200).first);
    heard(0, 0, 0, 31); // more than was ever sent
    heard(0, 0, 0, 10); // older than the last one
    NET_INPUTS later = inputs_sent(START + 300);
    EXPECT_EQ(21u, later.first);
    EXPECT_EQ(10u, later.controls.size());
    heard(0, 0, 0, 30);
    EXPECT_TRUE(inputs_sent(START + 400).controls.empty()) << "all acknowledged: a beat only";
}

// A message repeats the last quarter second of own controls, not all that
// is unacknowledged, unless an acknowledgement is overdue: then one message
// carries it all, and the next ones are short again.
TEST_F(NetSessionTest, AMessageRepeatsTheRecentControlsAndAllOnceAnAcknowledgementIsOverdue)
{
    heard(1, 1100);
    play(600);
    const struct {
        uint32_t now, acked; // acked: 0 for none new
        uint32_t first, count;
    } sends[] = {
        {START + 10, 0, 1, 600},    // never sent: all of it
        {START + 60, 0, 351, 250},  // the beat: the recent ones
        {START + 200, 0, 1, 600},   // nothing acknowledged in time
        {START + 250, 0, 351, 250}, // the whole went just now
        {START + 300, 500, 501, 100},
    };
    for (const auto &c : sends) {
        SCOPED_TRACE(c.now - START);
        if (c.acked)
            heard(0, 0, 0, c.acked);
        session_send_inputs(&s, c.now, false);
        ASSERT_EQ(1u, s.outbox.size());
        EXPECT_FALSE(s.outbox[0].reliable);
        NET_INPUTS inputs = sent()[0].inputs;
        EXPECT_EQ(c.first, inputs.first);
        EXPECT_EQ(c.count, inputs.controls.size());
    }
}

// Each machine says how late the other's newest controls came; with its
// own figure the two clocks' difference comes out, whatever the delay each
// way if it is alike, and once this clock has moved, the other's word on
// controls sent before counts no more.
TEST_F(NetSessionTest, TheClocksDifferenceComesFromHowLateEachHeardTheOther)
{
    double offset = 0;
    EXPECT_FALSE(session_clock_offset(&s, &offset)) << "nothing heard yet";
    play(100);
    // Its newest heard here 50 ms late, ours there 110: with 80 ms each
    // way, the other's game stands 30 ms ahead of this one.
    auto heard_from_other = [&](uint32_t newest, uint32_t acked, int16_t late) {
        NET_MESSAGE m;
        m.kind = MSG_INPUTS;
        m.inputs.first = s.remote_heard + 1;
        m.inputs.acked = acked;
        m.inputs.late = late;
        m.inputs.controls.assign(newest - s.remote_heard, 0);
        session_take(&s, m, START);
    };
    heard_from_other(50, 0, NET_UNKNOWN_LATE);
    EXPECT_EQ(50, s.heard_late);
    EXPECT_FALSE(session_clock_offset(&s, &offset)) << "the other has heard nothing yet";
    heard_from_other(50, 20, 110);
    ASSERT_TRUE(session_clock_offset(&s, &offset));
    EXPECT_DOUBLE_EQ(30, offset);

    session_clock_moved(&s, 100);
    EXPECT_FALSE(session_clock_offset(&s, &offset));
    heard_from_other(60, 100, 140);
    EXPECT_FALSE(session_clock_offset(&s, &offset)) << "of controls sent before the move";
    heard_from_other(70, 101, 80);
    ASSERT_TRUE(session_clock_offset(&s, &offset));
    EXPECT_DOUBLE_EQ((80 - 30) / 2.0, offset);
}

// The hashes and the resume go with the controls, each said again: a hash
// in the next messages, a resume until the other's controls go past the
// pause; a hash heard twice is compared once.
TEST_F(NetSessionTest, WhatMustArriveGoesAgainWithTheControls)
{
    heard(1, 1050);
    play(1000);
    std::vector<NET_MESSAGE> out = sent();
    ASSERT_EQ(MSG_HASH, out.back().kind);
    uint64_t truth = out.back().hash;
    take(MSG_HASH, 1000, truth);
    take(MSG_HASH, 1000, truth);
    EXPECT_EQ(1u, s.hash_checks);
    int hashes = 1;
    for (uint32_t beat = 1; beat <= 10; beat++) {
        session_send_inputs(&s, START + beat * 100, false);
        for (const NET_OUTGOING &o : s.outbox)
            EXPECT_FALSE(o.reliable);
        for (const NET_MESSAGE &m : sent())
            hashes += m.kind == MSG_HASH && m.moment == 1000 && m.hash == truth;
    }
    EXPECT_EQ(6, hashes);

    session_ask_pause(&s, 1050);
    take(MSG_PAUSE, 1050);
    play(50);
    uint32_t moment = 0;
    ASSERT_TRUE(session_pause_reached(&s, &moment));
    session_resume(&s, moment);
    session_pause_over(&s);
    sent();
    auto resumes = [&](uint32_t now) {
        session_send_inputs(&s, now, false);
        int n = 0;
        for (const NET_MESSAGE &m : sent())
            n += m.kind == MSG_RESUME && m.moment == moment;
        return n;
    };
    EXPECT_EQ(1, resumes(START + 2000));
    EXPECT_EQ(1, resumes(START + 2100)) << "the other still stands at the pause";
    heard(moment + 1, 1);
    EXPECT_EQ(0, resumes(START + 2200)) << "the other has gone on";
}

// The round trip is the least time from sending own controls to their
// acknowledgement over the last two seconds: an answer held up by a stall
// of the other machine does not count while a quick one is that recent.
TEST_F(NetSessionTest, TheRoundTripIsTheQuickestRecentAcknowledgement)
{
    play(10);
    inputs_sent(START + 100);
    play(10);
    heard(0, 0, 0, 20);
    EXPECT_EQ(0u, s.round_trip) << "an acknowledgement of what was not yet sent";
    EXPECT_EQ(0u, s.acked_by_remote);

    auto acknowledge = [&](uint32_t sent_at, uint32_t after) {
        play(10);
        inputs_sent(sent_at);
        NET_MESSAGE m;
        m.kind = MSG_INPUTS;
        m.inputs.acked = s.local_newest;
        session_take(&s, m, sent_at + after);
    };
    acknowledge(START + 200, 120);
    EXPECT_EQ(120u, s.round_trip);
    acknowledge(START + 400, 1500); // the other stood still meanwhile
    EXPECT_EQ(120u, s.round_trip);
    acknowledge(START + 5000, 150); // the quick one is long gone
    EXPECT_EQ(150u, s.round_trip);
}

// A hash may come before this machine has played its moment: it waits for
// this machine's own, and one that differs ends both games.
TEST_F(NetSessionTest, AHashForAMomentNotYetPlayedIsComparedOnceItIs)
{
    heard(1, 1100);
    play(1000);
    uint64_t truth = 0;
    for (const NET_MESSAGE &m : sent())
        if (m.kind == MSG_HASH && m.moment == 1000)
            truth = m.hash;
    ASSERT_NE(0u, truth) << "no hash sent for the first second";

    for (uint64_t theirs : {truth, truth ^ 1}) {
        SCOPED_TRACE(theirs == truth ? "the same hash" : "another hash");
        stop_rollback();
        start(0);
        heard(1, 1100);
        take(MSG_HASH, 999, truth); // not a moment that is compared
        take(MSG_HASH, 1000, theirs);
        play(999);
        EXPECT_EQ(0u, s.hash_checks);
        EXPECT_EQ(-1, s.status);
        play(1);
        bool disagree = theirs != truth;
        EXPECT_EQ(disagree ? 0u : 1u, s.hash_checks);
        EXPECT_EQ(disagree ? 1 : -1, s.status);
        bool said_so = false;
        for (const NET_MESSAGE &m : sent())
            said_so |= m.kind == MSG_LEAVE && m.reason == LEAVE_DISAGREE;
        EXPECT_EQ(disagree, said_so);
        EXPECT_EQ(disagree, s.left);
        EXPECT_STREQ(disagree ? NET_DISAGREE_LINE : nullptr, s.line);
    }
}

// Each machine names one moment a pause, its own or in answer, never one
// it has passed; both pause at the later one, so presses on both machines
// close together make one pause.
TEST_F(NetSessionTest, APauseIsAgreedAtTheLaterOfTheTwoMoments)
{
    const struct {
        const char *what;
        uint32_t played;         // before anything is asked
        uint32_t mine, theirs;   // 0: not asked on that side
        uint32_t answer, agreed; // answer: what this side sends back, 0 none
    } cases[] = {
        {"asked here, the other agrees", 20, 100, 100, 0, 100},
        {"asked there, in time for this side", 20, 0, 100, 100, 100},
        {"asked there for a moment this side has passed", 150, 0, 100, 150, 150},
        {"asked on both, the other's later", 20, 90, 120, 0, 120},
        {"asked on both, this one's later", 20, 120, 90, 0, 120},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stop_rollback();
        start(0);
        heard(1, 400);
        play(c.played);
        sent();
        if (c.mine) {
            session_ask_pause(&s, c.mine);
            EXPECT_FALSE(session_may_step(&s, c.mine + 1)) << "ran past its own pause";
            EXPECT_TRUE(session_waits_for_other(&s, c.mine + 1));
            session_ask_pause(&s, c.mine + 50); // P again, while one is being agreed
        }
        take(MSG_PAUSE, c.theirs);
        std::vector<NET_MESSAGE> out = sent();
        size_t expected = (c.mine ? 1u : 0u) + (c.answer ? 1u : 0u);
        ASSERT_EQ(expected, out.size());
        for (const NET_MESSAGE &m : out) {
            EXPECT_EQ(MSG_PAUSE, m.kind);
            EXPECT_EQ(c.mine ? c.mine : c.answer, m.moment);
        }
        EXPECT_EQ(c.agreed, session_pause_moment(&s));
        EXPECT_TRUE(session_may_step(&s, c.agreed)) << "held short of the agreed moment";
        EXPECT_FALSE(session_waits_for_other(&s, c.agreed + 1)) << "a pause is no wait";
        // Said again with the controls, since any one copy may be lost.
        session_send_inputs(&s, START + 1000, true);
        out = sent();
        ASSERT_EQ(2u, out.size());
        EXPECT_EQ(MSG_PAUSE, out[1].kind);
        EXPECT_EQ(c.mine ? c.mine : c.answer, out[1].moment);

        play(c.agreed - c.played);
        EXPECT_FALSE(session_may_step(&s, c.agreed + 1));
        uint32_t moment = 0;
        ASSERT_TRUE(session_pause_reached(&s, &moment));
        EXPECT_EQ(c.agreed, moment);
        EXPECT_TRUE(session_may_step(&s, c.agreed + 1)) << "one pause only";
    }
}

// A resume ends only the pause held or on its way; a pause named at or
// before the last one held is no moment of this game.
TEST_F(NetSessionTest, AResumeCountsOnlyForItsOwnPause)
{
    heard(1, 400);
    take(MSG_RESUME, 100); // no pause anywhere yet
    session_ask_pause(&s, 100);
    take(MSG_PAUSE, 100);
    EXPECT_FALSE(session_resumed_by_remote(&s, 100));
    take(MSG_RESUME, 99);
    EXPECT_FALSE(session_resumed_by_remote(&s, 100));
    take(MSG_RESUME, 100); // the other reached it first and went on
    EXPECT_TRUE(session_resumed_by_remote(&s, 100));
    play(100);
    uint32_t moment = 0;
    ASSERT_TRUE(session_pause_reached(&s, &moment));
    sent();
    take(MSG_PAUSE, 100);
    take(MSG_PAUSE, 50);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(0u, session_pause_moment(&s));
}

// Neither machine runs further past what both know than the round trip
// asks, within the rollback window.
TEST_F(NetSessionTest, TheGameRunsAheadOfTheOtherByHalfTheRoundTripAndRoom)
{
    EXPECT_LT(run_ahead_for(0), run_ahead_for(600));
    EXPECT_LE(run_ahead_for(600), 600u);
    EXPECT_LT(run_ahead_for(2000), uint32_t(ROLLBACK_WINDOW));
    s.run_ahead = run_ahead_for(300);
    heard(1, 10);
    play(10 + s.run_ahead - 1);
    EXPECT_FALSE(session_may_step(&s, rollback_present() + 1));
    EXPECT_TRUE(session_waits_for_other(&s, rollback_present() + 1));
    heard(11, 1);
    EXPECT_TRUE(session_may_step(&s, rollback_present() + 1));
}

TEST_F(NetSessionTest, TheOtherLeavingEndsTheGameOnceAndQuietly)
{
    NET_MESSAGE leave;
    leave.kind = MSG_LEAVE;
    leave.reason = LEAVE_QUIT;
    session_take(&s, leave, START);
    EXPECT_EQ(0, s.status);
    EXPECT_STREQ(NET_LEFT_LINE, s.line);
    EXPECT_FALSE(s.left) << "no goodbye to one who has gone";
    end_session(&s, 1, NET_LOST_LINE, LEAVE_QUIT);
    heard(1, 10);
    EXPECT_EQ(0, s.status) << "only the first end counts";
    EXPECT_EQ(0u, s.remote_heard) << "nothing taken after the end";
    EXPECT_TRUE(s.outbox.empty());
}

} // namespace
