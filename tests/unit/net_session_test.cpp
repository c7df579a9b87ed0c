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

// A pause asked for by either machine begins at one moment on both; a
// resume counts only for a pause the other machine can have stood at.
TEST_F(NetSessionTest, APauseHoldsUntilItsOwnResume)
{
    take(MSG_RESUME, 5 * NET_PAUSE_LEAD); // further than any pause can be
    heard(1, 1, NET_PAUSE);
    heard(2, 400);
    play(NET_PAUSE_LEAD);
    uint32_t moment = 0;
    EXPECT_FALSE(session_pause_reached(&s, &moment));
    EXPECT_TRUE(session_may_step(&s, NET_PAUSE_LEAD + 1));
    play(1);
    EXPECT_FALSE(session_may_step(&s, NET_PAUSE_LEAD + 2)) << "ran past the pause";
    ASSERT_TRUE(session_pause_reached(&s, &moment));
    EXPECT_EQ(1 + NET_PAUSE_LEAD, moment);
    EXPECT_FALSE(session_resumed_by_remote(&s, moment));

    take(MSG_RESUME, moment - 1); // a moment no pause began at
    EXPECT_FALSE(session_resumed_by_remote(&s, moment));
    take(MSG_RESUME, moment);
    EXPECT_TRUE(session_resumed_by_remote(&s, moment));
    EXPECT_TRUE(session_may_step(&s, moment + 1));
}

// Neither machine runs so far past what both know that a pause asked for
// there could begin behind it.
TEST_F(NetSessionTest, TheGameRunsNoFurtherThanThePauseLeadAheadOfTheOther)
{
    heard(1, 10);
    play(10 + NET_PAUSE_LEAD - 1);
    EXPECT_FALSE(session_may_step(&s, rollback_present() + 1));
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
