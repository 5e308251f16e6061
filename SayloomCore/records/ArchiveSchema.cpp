#include "records/ArchiveSchema.h"

#include "records/Records.h"

namespace sayloom::ArchiveSchema {

Schema schema()
{
    Schema schema;
    schema.version = version;
    schema.entities = {
        &Meeting::schemaMetadata,    &Utterance::schemaMetadata,      &Speaker::schemaMetadata,
        &Project::schemaMetadata,    &ScenarioResult::schemaMetadata, &Attachment::schemaMetadata,
        &Bookmark::schemaMetadata,   &Screenshot::schemaMetadata,     &Conversation::schemaMetadata,
        &ChatTurn::schemaMetadata,
    };
    return schema;
}

} // namespace sayloom::ArchiveSchema
