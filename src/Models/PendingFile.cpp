/*
 * Creates the pending-jobs rows from JSON objects, each owned by its shared_ptr rather than a
 * QObject parent.
 */
#include "Models/PendingFile.h"

#include "Models/JsonFields.h"

namespace Pelmo::Models {

PendingFile::PendingFile(QObject* parent) : QObject(parent) {}

std::shared_ptr<PendingFile> PendingFile::fromJson(const nlohmann::json& json) {
    JsonFields::requireObject(json, "a pending job");
    auto row = std::make_shared<PendingFile>();
    // An "id" in other letter case is accepted if no exact "Id" exists.
    JsonFields::read(json, "Id", row->Id);
    JsonFields::read(json, "JobId", row->JobId);
    JsonFields::read(json, "document", row->document);
    JsonFields::read(json, "SubmitTime", row->SubmitTime);
    return row;
}

} // namespace Pelmo::Models
