#pragma once

#include "attachments/AttachmentText.h"

#include <QString>

namespace sayloom {

// PDF and office files come from anywhere: their text is read by the program itself in a child
// process ("--attachment-text <file>" in its child mode) under address-space, CPU and wall-clock
// limits. A child that crashes, passes a limit or answers nothing readable gives `unsupported`,
// which the store keeps with the file's signature, so that file is not tried again until it changes.
namespace DocumentTextChild {

// Marks the child mode of "--attachment-text": the result goes to standard output as JSON.
inline constexpr char childModeVariable[] = "SAYLOOM_ATTACHMENT_TEXT_CHILD";
// Test switch of the child: "crash" ends it with a signal, "spin" burns CPU until a limit ends it.
inline constexpr char childFaultVariable[] = "SAYLOOM_ATTACHMENT_TEXT_CHILD_FAULT";

struct Limits {
    qint64 addressSpaceBytes = qint64(4) * 1024 * 1024 * 1024;
    int cpuSeconds = 30;
    int wallSeconds = 30;
};

// Runs `program` (the application) on the file in child mode and answers its result.
AttachmentText::Result read(const QString &program, const QString &path, const QString &fileExtension,
                            const Limits &limits = {});
// Sends every document read of `AttachmentText::extract` through a child of this program.
void install(const QString &program);

// The child's side: the result as the line it prints, and that line read back (none when it is not one).
QByteArray resultLine(const AttachmentText::Result &result);
std::optional<AttachmentText::Result> parseResultLine(const QByteArray &bytes);

} // namespace DocumentTextChild

} // namespace sayloom
