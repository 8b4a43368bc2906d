#pragma once

// The sound-to-light follower of one universe channel: turns a band's peak level into
// an envelope with attack, release, an input gate and a gain. Run once per universe
// tick on the audio thread; its settings change under dmxLock.

namespace velta
{

class StlFollower
{
public:
    StlFollower();
    virtual ~StlFollower() = default;

    // One step on a band peak; returns envelope x gain. An input that is not finite
    // counts as silence, and an envelope that overflowed starts again from 0. Audio thread.
    float process (float x);

    // 0..10; also sets the input gate (-96 dB at 0, 0 dB at 10). Equal values and values
    // that are not finite change nothing.
    void setAttack (float value);
    // 0..250. Equal values and values that are not finite change nothing.
    void setRelease (float value);

    float getAttack() const { return attack; }
    float getRelease() const { return release; }
    float getAttackTime() const { return attackTime; }
    float getReleaseTime() const { return releaseTime; }
    float getAttackCoefficient() const { return attackCoefficient; }
    float getReleaseCoefficient() const { return releaseCoefficient; }
    float getGate() const { return gate; }

    // Not finite: ignored; below 0: 0.
    void setGain (float value);
    float getGain() const { return gain; }
    bool isActive() const { return gain > 0.0f; }

    // 0 "Up" (added), 1 "Down" (subtracted).
    void setDirection (int value) { direction = value; }
    int getDirection() const { return direction; }

    // 0 "Sub", 1 "Lo", 2 "Mid", 3 "Hi".
    void setBand (int value) { band = value; }
    int getBand() const { return band; }

    float getEnvelope() const { return envelope; }
    void clearEnvelope() { envelope = 0.0f; }

    static constexpr float defaultAttack = 1.0f;
    static constexpr float defaultRelease = 50.0f;

private:
    float attack = 0.0f;
    float attackTime = 0.0f;
    float release = 0.0f;
    float releaseTime = 0.0f;
    float gain = 0.0f;
    float envelope = 0.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    int direction = 0;
    int band = 0;
    int sampleRate = 44100;  // the followers run at the engine's construction rate
    float gate = 0.0f;
};

} // namespace velta
