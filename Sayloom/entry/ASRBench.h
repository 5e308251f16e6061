#pragma once

#include "foundation/Error.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace sayloom {

class CommandChain;

// The speech-recognition bench: rows 9 "--asr-bench-turns <audio> <turns.json>" (diarize a file and
// store its speaker turns) and 10 "--asr-bench-run <audio> <turns.json|-> <out.json>" (transcribe
// the whole file or exactly those turns with the engine the settings choose, and store texts and
// timings). Runs of several engines over one turns file are comparable. Neither opens the store.
namespace ASRBench {

// The audio holds no speech.
class BenchError : public Error {
public:
    explicit BenchError(const QString &audioPath)
        : Error(QStringLiteral("в файле нет речи — пропуск: ") + audioPath)
    {
    }
};

struct TurnRecord {
    qint64 index = 0;
    double start = 0;
    double end = 0;
    QString speaker;
    bool operator==(const TurnRecord &) const = default;
};

struct TurnsFile {
    QString audio;
    double duration = 0;
    qint64 clusters = 0;
    QList<TurnRecord> turns;
    std::optional<QString> sampleHash;
    bool operator==(const TurnsFile &) const = default;
};

struct SegmentRecord {
    double start = 0;
    double end = 0;
    QString text;
    bool operator==(const SegmentRecord &) const = default;
};

struct TurnResult {
    qint64 index = 0;
    double start = 0;
    double end = 0;
    QString speaker;
    QString text;
    QList<SegmentRecord> segments;
    bool operator==(const TurnResult &) const = default;
};

struct RunFile {
    QString audio;
    QString engine;
    QString model;
    QString language;
    QString mode;
    double loadSeconds = 0;
    double transcribeSeconds = 0;
    double decodeSeconds = 0;
    double audioSeconds = 0;
    double peakRSSMB = 0;
    std::optional<QString> sampleHash;
    QList<TurnResult> turns;
    bool operator==(const RunFile &) const = default;
};

// Succeeds only for an existing file with sound. A missing or unreadable file fails with the
// reason; a silent one with `BenchError`.
QCoro::Task<> requireSpeech(QString audioPath);

// Both files as JSON objects with sorted keys, indented, written whole or not at all (an existing
// file stays as it was when writing fails).
void writeTurnsFile(const TurnsFile &file, const QString &path);
void writeRunFile(const RunFile &file, const QString &path);
// Reads a turns file; every key but "sampleHash" is required with its type. Throws on anything else.
TurnsFile readTurnsFile(const QString &path);

// The segment texts joined with single spaces, without leading and trailing horizontal white space.
QString joinedText(const QList<SegmentRecord> &segments);
// max(transcribe − decode, 0) ÷ audio seconds; 0 without audio.
double realTimeFactor(double transcribeSeconds, double decodeSeconds, double audioSeconds);

// Writes "<command>: <error>" on standard error; answers 4 for `BenchError`, else 1.
int failure(const QString &command, const std::exception_ptr &error);

QCoro::Task<> makeTurns(QString audioPath, QString outputPath);
QCoro::Task<> run(QString audioPath, std::optional<QString> turnsPath, QString outputPath);

} // namespace ASRBench

void addASRBenchCommands(CommandChain &chain);

} // namespace sayloom
