#include "run/Verification.h"

#include "platform/FileSystem.h"
#include "run/Messages.h"
#include "run/PublishingRun.h"
#include "run/UDM.h"
#include "text/LineReader.h"
#include "text/ListFile.h"
#include "text/TextRules.h"
#include "text/VersionStamp.h"

#include <exception>
#include <utility>

Verification::Verification(TDM& dm, platform::FileSystem& files, std::string programFolder,
                           std::string repositoryFolder)
    : dm_(dm), files_(files), programFolder_(std::move(programFolder)),
      repositoryFolder_(std::move(repositoryFolder)), repository_(dm) {}

VerifyResult Verification::execute(std::string_view server, std::string_view databasePath,
                                   VerificationReport& report) {
    VerifyResult result;
    storedHeaders_.reset();
    currentEntry_.clear();
    currentLine_ = 0;
    dm_.conexao.close();
    dm_.conexao.params()["DataBase"] = buildDatabaseName(server, databasePath);
    dm_.conexao.params()["User_Name"] = dm_.Usuario;
    dm_.conexao.params()["Password"] = dm_.Senha;
    db::CallWatch& watch = dm_.conexao.callWatch();
    try {
        dm_.conexao.open();
    } catch (const std::exception& error) {
        result.outcome = watch.cause() == db::CancelCause::Stop
                             ? VerifyResult::Outcome::Stopped
                             : VerifyResult::Outcome::NotConnected;
        result.cause = error.what();
        result.mayPassWithTime = dm_.mayPassWithTime(error);
        return result;
    }
    try {
        // A read-only transaction refuses every write, whatever a statement says.
        dm_.conexao.startTransaction(db::Connection::Access::ReadOnly);
        verifyEntries(result, report);
    } catch (...) {
        // The failure that escapes matters more than a failed rollback;
        // closing the attachment ends the transaction either way.
        dm_.conexao.close();
        const auto cancelled = watch.cause();
        if (cancelled == db::CancelCause::Stop) {
            // A stop says nothing of the file under way.
            currentEntry_.clear();
            currentLine_ = 0;
            result.outcome = VerifyResult::Outcome::Stopped;
            return result;
        }
        if (cancelled) {
            throw db::Error(watch.describe(*cancelled));
        }
        throw;
    }
    dm_.conexao.rollback();
    return result;
}

void Verification::verifyEntries(VerifyResult& result, VerificationReport& report) {
    const std::string listPath =
        listFile_.empty() ? programFolder_ + messages::kListFileName : listFile_;
    if (!files_.fileExists(listPath)) {
        result.outcome = VerifyResult::Outcome::ListMissing;
        return;
    }
    for (const auto& entry : text::splitListEntries(files_.readWholeFile(listPath))) {
        if (report.stopRequested()) {
            result.outcome = VerifyResult::Outcome::Stopped;
            return;
        }
        const std::string trimmed = text::trim(entry);
        const std::string path = programFolder_ + trimmed;
        if (!files_.fileExists(path)) {
            // A blank line names nothing; it is not reported.
            if (!trimmed.empty()) {
                ++result.skipped;
                report.finding(trimmed,
                               {VerifyFinding::Kind::Skipped, "", "", 0, files_.whyNotAFile(path)});
            }
            continue;
        }
        currentEntry_ = trimmed;
        const auto finding = compareFile(path, result);
        if (!finding) {
            result.outcome = VerifyResult::Outcome::InvalidDatabase;
            return;
        }
        switch (finding->kind) {
        case VerifyFinding::Kind::Same:
            ++result.same;
            break;
        case VerifyFinding::Kind::Missing:
            ++result.missing;
            break;
        case VerifyFinding::Kind::Refused:
            ++result.refused;
            break;
        default:
            ++result.differing;
            break;
        }
        report.finding(trimmed, *finding);
        currentEntry_.clear();
        currentLine_ = 0;
    }
}

std::optional<VerifyFinding> Verification::compareFile(const std::string& path,
                                                       VerifyResult& result) {
    const auto source = files_.openForReading(path);
    text::LineReader reader(*source);
    currentLine_ = 1;
    const std::string header = reader.atEnd() ? std::string() : reader.readLine();
    const std::string fileStamp = text::trim(text::ExtraiCampo(header, ";", 1));
    const std::string key = text::upperAscii(repositoryFolder_ + text::ExtraiCampo(header, ";", 0));
    // No header can be stored under such a key; the run refuses the file by name.
    if (std::string why = repository_sql::whyKeyCannotBeLookedUp(key); !why.empty()) {
        return VerifyFinding{VerifyFinding::Kind::Refused, "", "", 0, std::move(why)};
    }

    // The headers under the folder come in one query at the first file; a key
    // they do not settle (absent, or matched by more than one stored key) is
    // looked up as a run looks it up, and the run writes the first row found.
    StoredHeaders::Header stored;
    try {
        if (!storedHeaders_) {
            storedHeaders_ = repository_.readStoredHeaders(text::upperAscii(repositoryFolder_));
        }
        if (const auto known = storedHeaders_->find(key)) {
            stored = *known;
        } else {
            repository_.lookUpHeader(key);
            auto& rows = dm_.cdsDados;
            if (rows.eof()) {
                rows.close();
                return VerifyFinding{VerifyFinding::Kind::Missing, "", "", 0, ""};
            }
            stored.id = rows.fieldByName("ID").asInteger();
            stored.stamp = text::formatVersionStamp(rows.fieldByName("DATA_HORA").asDateTime());
            rows.close();
        }
    } catch (const std::exception& error) {
        // A cancelled read says nothing of the tables.
        dm_.conexao.callWatch().check();
        result.cause = error.what();
        result.mayPassWithTime = dm_.mayPassWithTime(error);
        return std::nullopt;
    }
    // A run stores and compares only the stamp's first 14 characters, so a
    // longer stamp whose beginning is stored is the version in the database.
    if (stored.stamp != text::storedVersionStamp(fileStamp)) {
        return VerifyFinding{VerifyFinding::Kind::StampDiffers, stored.stamp, fileStamp, 0, ""};
    }

    currentLine_ = 0;
    int lineNumber = 1;
    const std::int32_t differing =
        repository_.contentWindows().firstDifferingLine(stored.id, [&](std::string& line) {
            dm_.conexao.callWatch().check();
            if (reader.atEnd()) {
                return false;
            }
            currentLine_ = ++lineNumber;
            reader.readLine(line);
            return true;
        });
    currentLine_ = 0;
    if (differing != 0) {
        // Content line k is the file's line k + 1.
        return VerifyFinding{VerifyFinding::Kind::LineDiffers, "", "", differing + 1, ""};
    }
    return VerifyFinding{VerifyFinding::Kind::Same, "", "", 0, ""};
}
