#include "attachments/DocumentTextChild.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace sayloom::DocumentTextChild {

namespace {

AttachmentText::Result unsupported()
{
    return AttachmentText::Result{QString(), Attachment::Extraction::unsupported, false};
}

} // namespace

QByteArray resultLine(const AttachmentText::Result &result)
{
    QJsonObject object;
    object.insert(u"outcome"_s, Attachment::rawValue(result.outcome));
    object.insert(u"truncated"_s, result.truncated);
    object.insert(u"text"_s, result.text);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<AttachmentText::Result> parseResultLine(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto outcome = Attachment::extractionFromRawValue(object.value(u"outcome"_s).toString());
    if (!outcome || !object.value(u"text"_s).isString() || !object.value(u"truncated"_s).isBool())
        return std::nullopt;
    AttachmentText::Result result{object.value(u"text"_s).toString(), *outcome, object.value(u"truncated"_s).toBool()};
    // The child's answer keeps the result's rule: text exactly when the outcome is ok.
    if ((result.outcome == Attachment::Extraction::ok) == result.text.isEmpty())
        return std::nullopt;
    if (result.outcome != Attachment::Extraction::ok && result.truncated)
        return std::nullopt;
    return result;
}

AttachmentText::Result read(const QString &program, const QString &path, const QString &fileExtension,
                            const Limits &limits)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childModeVariable), u"1"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardInputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    const rlim_t addressSpace = rlim_t(limits.addressSpaceBytes);
    const rlim_t cpu = rlim_t(limits.cpuSeconds);
    child.setChildProcessModifier([addressSpace, cpu] {
        const struct rlimit memory {addressSpace, addressSpace};
        const struct rlimit processor {cpu, cpu + 1};
        const struct rlimit noCore {0, 0};
        ::setrlimit(RLIMIT_AS, &memory);
        ::setrlimit(RLIMIT_CPU, &processor);
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    // The extension goes as the file name's own; a path that begins with "-" is made explicit.
    const QString argument = path.startsWith(u'-') ? u"./"_s + path : path;
    Q_UNUSED(fileExtension);
    child.start(program, {u"--attachment-text"_s, argument, u"--full"_s});
    if (!child.waitForStarted(limits.wallSeconds * 1000))
        return unsupported();
    if (!child.waitForFinished(limits.wallSeconds * 1000)) {
        child.kill();
        child.waitForFinished(-1);
        return unsupported();
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return unsupported();
    return parseResultLine(child.readAllStandardOutput()).value_or(unsupported());
}

void install(const QString &program)
{
    AttachmentText::setDocumentReader([program](const QString &path, const QString &fileExtension) {
        return read(program, path, fileExtension);
    });
}

} // namespace sayloom::DocumentTextChild
