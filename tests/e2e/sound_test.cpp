// The game's sound as it reaches ALSA, captured into a file.
#include "data/resources.h"
#include "harness.h"

namespace e2e {
namespace {

const int START_MS = 20000;
const int WAIT_MS = 5000;

class SoundTest : public KrelTest {
  protected:
    // Waits until the stream has grown by a second of sound past `from`.
    long second_after(long from)
    {
        long rate = sound_byte_rate(stream);
        wait_until([&] { return sound_size(stream) >= from + rate; }, WAIT_MS);
        return sound_size(stream);
    }

    // Energy from `from` until a second after the first sound past it.
    SoundEnergy next_sound(long from)
    {
        long heard_at = 0;
        wait_until(
            [&] {
                long now = sound_size(stream);
                SoundEnergy e = sound_energy(stream, from, now);
                if (e.left + e.right == 0)
                    return false;
                heard_at = now;
                return true;
            },
            WAIT_MS);
        if (heard_at == 0)
            return SoundEnergy();
        return sound_energy(stream, from, second_after(heard_at));
    }

    // Turns Player 2 in short taps until its picture shows heading 0,
    // straight at Player 1.
    bool aim_player2_at_player1()
    {
        return wait_until(
            [&] {
                Image shown = game->capture();
                if (shows_turned_picture(shown, SHIP2_PIC, 160, 240, 0))
                    return true;
                bool past = shows_turned_picture(shown, SHIP2_PIC, 160, 240, 254) ||
                            shows_turned_picture(shown, SHIP2_PIC, 160, 240, 252);
                game->hold(past ? "h" : "f", 12);
                return false;
            },
            20000, 30);
    }

    bool player1_has_bar()
    {
        return count_colour(game->capture(), 540, 18, 51, 10, game_colour(252)) > 0;
    }

    std::string stream;
};

// Player 1's shots at x 4800 and the explosion there sound on the right;
// Player 2's shot at x 1600 on the left.
TEST_F(SoundTest, FireAndExplosionReachTheSpeakersPannedByPlace)
{
    stream = capture_sound();
    start_x();
    launch();
    ASSERT_TRUE(game->wait_for_frames(START_MS)) << game->out() << game->err();
    ASSERT_TRUE(wait_until([&] { return sound_byte_rate(stream) > 0; }, WAIT_MS))
        << "no sound stream: is the library's ALSA driver used?";

    long quiet_from = sound_size(stream);
    SoundEnergy quiet = sound_energy(stream, 0, second_after(quiet_from));
    EXPECT_EQ(0, quiet.left + quiet.right) << "sound before anything happened";

    long before_fire1 = sound_size(stream);
    game->hold("105", 40);
    SoundEnergy fire1 = next_sound(before_fire1);
    EXPECT_LT(0, fire1.right) << "Player 1's fire not heard";
    EXPECT_GT(fire1.right, 2 * fire1.left);

    ASSERT_TRUE(aim_player2_at_player1());
    long before_fire2 = sound_size(stream);
    game->hold("Control_L", 40);
    ASSERT_TRUE(wait_until([&] { return !player1_has_bar(); }, WAIT_MS))
        << "Player 2's shot missed";
    long hit_at = sound_size(stream);
    SoundEnergy fire2 = sound_energy(stream, before_fire2, hit_at);
    EXPECT_LT(0, fire2.left) << "Player 2's fire not heard";
    EXPECT_GT(fire2.left, 2 * fire2.right);

    SoundEnergy explosion = next_sound(hit_at);
    EXPECT_LT(0, explosion.right) << "no explosion heard";
    EXPECT_GT(explosion.right, 2 * explosion.left);
    keep(game->capture(), "explosion");

    game->key_down("Escape");
    ASSERT_TRUE(game->wait_exit(WAIT_MS));
    game->key_up("Escape");
    EXPECT_EQ(0, game->exit_code());
    EXPECT_EQ("", game->out());
    EXPECT_EQ("", game->err());
}

} // namespace
} // namespace e2e
