// Setting up the host for an event: its planned failures as the recording host's failure rules,
// its call-backs armed, and the count of what the host then injected.
#pragma once

#include <functional>
#include <optional>

#include "hostmodel/CallingBack.h"
#include "recording/RecordingHost.h"
#include "validator/Events.h"
#include "validator/Model.h"
#include "validator/Violation.h"

namespace quarnel::validator {

// A fresh journal, the event's planned failures made the host's failure rules, and its call-backs
// armed: from inside the plugin's call each names, `callBack` delivers it.
void Inject(quarnel::recording::TRecordingHost& rec, quarnel::hostmodel::TCallingBack& callBacks,
            const TEvent& event, const std::function<void(const TCallBack&)>& callBack);

// The failures the host has injected so far, all operations together.
int InjectedSoFar(const quarnel::recording::TRecordingHost& rec);

// The host injected exactly the failures the model counted on: `injected` since the event began.
std::optional<TViolation> CheckFailuresInjected(const TPrediction& chosen, int injected);

}  // namespace quarnel::validator
