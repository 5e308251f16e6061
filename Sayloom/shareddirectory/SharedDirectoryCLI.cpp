#include "SharedDirectoryCLI.h"

#include "SharedDirectoryRehearsal.h"
#include "entry/CommandChain.h"
#include "entry/CommandLineOutput.h"
#include "entry/CommandRunStyles.h"
#include "entry/SingleInstanceGuard.h"
#include "entry/StoreRepairCommands.h"

#include "foundation/UnicodeText.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "shareddirectory/DirectoryCrypto.h"
#include "shareddirectory/SharedDirectoryExchange.h"
#include "shareddirectory/SharedDirectorySettings.h"
#include "storage/PersistenceController.h"
#include "store/ModelContext.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace SharedDirectoryCLI {
namespace {

namespace Settings = SharedDirectorySettings;

void print(const QString &line)
{
    writeStandardOutput(line + u'\n');
}

ModelContext &mainContext()
{
    return commandStore().container().mainContext();
}

QList<SharedDirectoryStore::PublishableSpeaker> publishableSpeakers()
{
    return SharedDirectoryStore::publishableSpeakers(mainContext(), Settings::optOut());
}

SharedDirectoryRepo workingCopy(const QString &teamKey, const QString &contributorID)
{
    return {Settings::workingCopyFolder(), teamKey, contributorID};
}

// The key, or a printed refusal: missing, or not a key this program generated.
std::optional<QString> usableTeamKey()
{
    const std::optional<QString> key = Settings::teamKey();
    if (!key) {
        print(u"Не задан ключ команды."_s);
        return std::nullopt;
    }
    if (!DirectoryCrypto::isAcceptableTeamKey(*key)) {
        print(DirectoryCrypto::teamKeyRefusal);
        return std::nullopt;
    }
    return key;
}

} // namespace

int status()
{
    // The keyring is asked through jobs that need an application object.
    ensureCommandLineApplication();
    print(u"Каталог команды: "_s + (Settings::enabled() ? u"включён"_s : u"выключен"_s));
    const QString address = Settings::repoURL();
    print(u"  репозиторий: "_s + (address.isEmpty() ? u"не указан"_s : address));
    const std::optional<QString> key = Settings::teamKey();
    print(u"  ключ команды: "_s + (key ? u"задан"_s : u"НЕ задан"_s));
    print(u"  этот компьютер (contributor): "_s + Settings::storedContributorID().value_or(u"(ещё не создан)"_s));
    print(u"  локальная копия: "_s + Settings::workingCopyFolder());
    if (const std::optional<QDateTime> last = Settings::lastSync())
        print(u"  последний обмен: "_s + last->toUTC().toString(u"yyyy-MM-dd HH:mm:ss '+0000'"_s));
    if (!key)
        return 0;
    SharedDirectoryRepo::ReadResult read;
    try {
        read = workingCopy(*key, Settings::storedContributorID().value_or(QString())).readAll();
    } catch (const std::exception &) {
        print(u"  каталог не прочитан: "_s + describeException(std::current_exception()));
        return 1;
    }
    const auto records = SharedDirectory::resolve(read.logs);
    print(u"  участников каталога (файлов): "_s + QString::number(read.logs.size()) + u", людей: "_s
          + QString::number(records.size()));
    for (qsizetype i = 0; i < records.size() && i < 50; ++i) {
        const auto &record = records[i];
        QString line = u"    • "_s + (record.aliases.isEmpty() ? u"(без имени)"_s : record.aliases.first().label);
        if (record.aliases.size() >= 2) {
            QStringList others;
            for (qsizetype a = 1; a < record.aliases.size(); ++a)
                others.append(record.aliases[a].label);
            line += u" [также: "_s + others.join(u", "_s) + u']';
        }
        line += u" — отпечатков "_s + QString::number(record.prints.size()) + u", подтверждают "_s
            + QString::number(record.contributorIDs().size());
        print(line);
    }
    for (const auto &[contributor, reason] : read.unreadable)
        print(u"    ⚠️ пропущен "_s + contributor + u": "_s + reason);
    return 0;
}

int preview()
{
    ensureCommandLineApplication();
    const auto people = publishableSpeakers();
    qsizetype prints = 0;
    for (const auto &person : people)
        prints += person.prints.size();
    print(u"К публикации готовы: "_s + QString::number(people.size()) + u" чел., отпечатков "_s + QString::number(prints));
    QList<SharedDirectory::ResolvedRecord> records;
    QList<SharedDirectory::Fact> own;
    const std::optional<QString> key = Settings::teamKey();
    if (key && !DirectoryCrypto::isAcceptableTeamKey(*key)) {
        print(DirectoryCrypto::teamKeyRefusal);
        return 1;
    }
    if (key) {
        const std::optional<QString> contributor = Settings::storedContributorID();
        const SharedDirectoryRepo repo = workingCopy(*key, contributor.value_or(QString()));
        try {
            records = SharedDirectory::resolve(repo.readAll().logs);
        } catch (const std::exception &) {
        }
        if (contributor) {
            try {
                own = repo.ownFacts(repo.readManifest());
            } catch (const std::exception &) {
            }
        }
    }
    const auto facts = SharedDirectoryStore::newFacts(people, records, own, Date::now());
    const auto count = [&](SharedDirectory::FactKind kind) {
        return QString::number(std::count_if(facts.cbegin(), facts.cend(), [&](const auto &f) { return f.t == kind; }));
    };
    print(u"Новых фактов: "_s + QString::number(facts.size()) + u" — отпечатков "_s
          + count(SharedDirectory::FactKind::voiceprint) + u", имён "_s + count(SharedDirectory::FactKind::alias)
          + u", утверждений «это один человек» "_s + count(SharedDirectory::FactKind::same));
    if (records.isEmpty())
        print(u"(локальная копия каталога пуста — считаю так, будто публикую впервые)"_s);
    print(u"Согласие на публикацию: "_s
          + (Settings::publishConsent() ? u"дано"_s : u"НЕ дано — синхронизация пока только читает каталог"_s));
    QStringList names;
    for (const auto &person : people)
        names.append(person.name);
    std::sort(names.begin(), names.end(), plainStringLess);
    for (const QString &name : names)
        print(u"  • "_s + name);
    if (!people.isEmpty())
        print(u"\nЭто биометрия людей, которые о каталоге не знают. Публикация — в Настройках или с флагом "
              u"--confirm-publication."_s);
    return 0;
}

int sync(bool publish, bool confirmPublication)
{
    ensureCommandLineApplication();
    const QString address = Settings::repoURL();
    if (address.isEmpty()) {
        print(u"Не указан адрес репозитория."_s);
        return 1;
    }
    const std::optional<QString> key = usableTeamKey();
    if (!key)
        return 1;
    const QString contributor = Settings::contributorID();
    const auto tools = SharedDirectoryExchange::Tools::make(address, *key, contributor, Settings::workingCopyFolder());
    try {
        tools.git.prepare();
        tools.git.pull();
        tools.repo.openOrCreate();
        auto records = SharedDirectory::resolve(tools.repo.readAll().logs);
        if (confirmPublication)
            Settings::setPublishConsent(true);
        // Publishing also follows the settings' publishing switch.
        const bool wanted = publish && Settings::autoPublish();
        if (publish && !Settings::autoPublish())
            print(u"Публикация выключена в настройках каталога — синхронизация только читает каталог."_s);
        if (wanted && !confirmPublication && !Settings::publishConsent()) {
            print(u"Публикация пропущена: согласие не дано. Посмотрите --directory-preview, затем подтвердите в "
                  u"Настройках или запустите с --confirm-publication."_s);
        } else if (wanted) {
            const auto people = publishableSpeakers();
            const auto own = tools.repo.ownFacts(tools.repo.readManifest());
            const auto facts = SharedDirectoryStore::newFacts(people, records, own, Date::now());
            if (!facts.isEmpty()) {
                tools.repo.append(facts);
                print(u"Новых фактов: "_s + QString::number(facts.size()) + u" (людей на публикацию: "_s
                      + QString::number(people.size()) + u')');
                records = SharedDirectory::resolve(tools.repo.readAll().logs);
            } else {
                print(u"Публиковать нечего — каталог уже знает всё, что я мог рассказать."_s);
            }
        }
        const bool sent = tools.git.commitAndPush(SharedDirectoryExchange::syncMessage, tools.repo.ownPaths());
        print(u"Синхронизировано. Людей в каталоге: "_s + QString::number(records.size())
              + (sent ? u", изменения отправлены"_s : QString()));
        Settings::setLastSync(QDateTime::currentDateTimeUtc());
    } catch (const std::exception &) {
        print(u"Ошибка: "_s + describeException(std::current_exception()));
        return 1;
    }
    return 0;
}

int suggest(const QString &meetingID)
{
    ensureCommandLineApplication();
    const std::optional<QString> key = usableTeamKey();
    if (!key)
        return 1;
    QList<SharedDirectory::ResolvedRecord> records;
    try {
        records = SharedDirectory::resolve(
            workingCopy(*key, Settings::storedContributorID().value_or(QString())).readAll().logs);
    } catch (const std::exception &) {
    }
    if (records.isEmpty()) {
        print(u"Локальная копия каталога пуста — сначала выполните --directory-sync."_s);
        return 1;
    }
    QList<Meeting> meetings;
    try {
        meetings = mainContext().fetch(FetchDescriptor<Meeting>{});
    } catch (const std::exception &) {
    }
    const auto found = std::find_if(meetings.cbegin(), meetings.cend(), [&](const Meeting &meeting) {
        return meeting.id().toString(QUuid::WithoutBraces).toLower().startsWith(meetingID.toLower());
    });
    if (found == meetings.cend()) {
        print(u"Встреча "_s + meetingID + u" не найдена."_s);
        return 1;
    }
    const auto queries = SharedSuggestions::queries(*found);
    const auto suggestions =
        SharedSuggestions::match(queries, records, SharedSuggestions::threshold, SharedSuggestions::margin);
    QSet<QUuid> unnamed;
    for (const Utterance &line : found->utterances()) {
        const std::optional<Speaker> speaker = line.speaker();
        if (speaker && !speaker->isNamed() && !speaker->isLocalUser())
            unnamed.insert(speaker->id());
    }
    print(u"Встреча «"_s + found->title() + u"»: безымянных участников "_s + QString::number(unnamed.size())
          + u", из них с достаточной речью "_s + QString::number(queries.size()) + u", подсказок "_s
          + QString::number(suggestions.size()));
    for (const auto &s : suggestions) {
        const QString tail = s.otherNames.isEmpty() ? QString() : u" [также: "_s + s.otherNames.join(u", "_s) + u']';
        print(u"  • "_s + s.currentName + u" → "_s + s.name + u" (расстояние "_s
              + QString::asprintf("%.3f", double(s.distance)) + u", подтверждают "_s
              + QString::number(s.contributorCount) + u')' + tail);
    }
    return 0;
}

int rehearsal(bool keepArtifacts, bool demo)
{
    try {
        const auto people = demo ? SharedDirectoryRehearsal::demoPeople()
                                 : SharedDirectoryRehearsal::archivePeople(mainContext());
        const auto report = SharedDirectoryRehearsal::run(people, keepArtifacts);
        writeStandardOutput(SharedDirectoryRehearsal::reportText(report, demo));
    } catch (const std::exception &) {
        print(u"Репетиция не удалась: "_s + describeException(std::current_exception()));
        return 1;
    }
    return 0;
}

} // namespace SharedDirectoryCLI

void addSharedDirectoryCommands(CommandChain &chain)
{
    const auto guarded = [](int (*body)(const ProgramArguments &)) {
        return [body](const ProgramArguments &arguments) {
            refuseIfAppIsRunning(arguments);
            return body(arguments);
        };
    };
    chain.add({.position = {CommandStage::Chain, 67},
               .names = {u"--directory-status"_s},
               .synopsis = u"--directory-status"_s,
               .summary = u"каталог команды: настройки и локальная копия"_s,
               .matches = Command::whenPresent(u"--directory-status"_s),
               .run = [](const ProgramArguments &) { return SharedDirectoryCLI::status(); }});
    chain.add({.position = {CommandStage::Chain, 68},
               .names = {u"--directory-preview"_s},
               .synopsis = u"--directory-preview"_s,
               .summary = u"что уйдёт в каталог команды при публикации"_s,
               .matches = Command::whenPresent(u"--directory-preview"_s),
               .run = guarded([](const ProgramArguments &) { return SharedDirectoryCLI::preview(); })});
    chain.add({.position = {CommandStage::Chain, 69},
               .names = {u"--directory-rehearsal"_s, u"--keep-artifacts"_s, u"--demo"_s},
               .synopsis = u"--directory-rehearsal [--keep-artifacts] [--demo]"_s,
               .summary = u"репетиция каталога команды во временной папке"_s,
               .matches = Command::whenPresent(u"--directory-rehearsal"_s),
               .run = [](const ProgramArguments &arguments) {
                   const bool demo = arguments.contains(u"--demo");
                   if (!demo)
                       refuseIfAppIsRunning(arguments);
                   return SharedDirectoryCLI::rehearsal(arguments.contains(u"--keep-artifacts"), demo);
               }});
    chain.add({.position = {CommandStage::Chain, 70},
               .names = {u"--directory-sync"_s, u"--no-publish"_s, u"--confirm-publication"_s},
               .synopsis = u"--directory-sync [--no-publish] [--confirm-publication]"_s,
               .summary = u"обмен с репозиторием каталога команды"_s,
               .matches = Command::whenPresent(u"--directory-sync"_s),
               .run = guarded([](const ProgramArguments &arguments) {
                   return SharedDirectoryCLI::sync(!arguments.contains(u"--no-publish"),
                                                   arguments.contains(u"--confirm-publication"));
               })});
    chain.add({.position = {CommandStage::Chain, 71},
               .names = {u"--directory-suggest"_s},
               .synopsis = u"--directory-suggest <id встречи>"_s,
               .summary = u"имена из каталога для безымянных голосов встречи"_s,
               .matches = Command::whenValues(u"--directory-suggest"_s, 1),
               .run = guarded([](const ProgramArguments &arguments) {
                   return SharedDirectoryCLI::suggest(arguments.positionalValue(u"--directory-suggest").value_or(QString()));
               })});
}

} // namespace sayloom
