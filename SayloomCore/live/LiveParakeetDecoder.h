#pragma once

#include "foundation/Actor.h"
#include "live/LiveModelHolder.h"
#include "live/LivePhraseDecoder.h"

#include <memory>

namespace sayloom {

// A live session's recogniser: takes the Parakeet model from the holder and turns one phrase into
// timed, cleaned segments on the track's time axis. Each decode makes and frees its own decoding
// state. Silent phrases never reach the recogniser; short ones are padded with silence. The ggml
// Parakeet models detect the language themselves, so no language hint is given. Its work runs
// on its own thread, one call at a time.
class LiveParakeetDecoder : public LivePhraseDecoder, private Actor {
public:
    static constexpr qsizetype shortestPhrase = 4960;   // samples (0.31 s)

    explicit LiveParakeetDecoder(std::shared_ptr<LiveModelHolder> holder = LiveModelHolder::shared(),
                                 int threadCount = 0);
    ~LiveParakeetDecoder() override;

    // Acquires the model from the holder; throws what the holder threw.
    QCoro::Task<> load(ParakeetModel model);
    QCoro::Task<LiveDecodeResult> decode(std::vector<float> samples, double start) override;
    // Drops the recogniser and releases the holder once; nothing without a recogniser.
    QCoro::Task<> close();

    // How many phrases went to the recogniser.
    int recognizedPhraseCount() const { return m_recognized.load(); }

private:
    LiveDecodeResult decodeNow(const std::vector<float> &samples, double start);

    std::shared_ptr<LiveModelHolder> m_holder;
    int m_threadCount = 0;
    // Touched only on the decoder's thread.
    LiveModelHolder::Models m_asr;
    std::atomic<int> m_recognized{0};
};

} // namespace sayloom
