#pragma once

// Every record type of the store, their rules and the store's schema.

#include "assistant/ChatTurn.h"
#include "assistant/Conversation.h"
#include "records/ArchiveSchema.h"
#include "records/Attachment.h"
#include "records/Bookmark.h"
#include "records/Meeting.h"
#include "records/MeetingColorAssignment.h"
#include "records/MeetingPhase.h"
#include "records/Project.h"
#include "records/RecordError.h"
#include "records/RecordPaths.h"
#include "records/ScenarioResult.h"
#include "records/Screenshot.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
