#include "ReadTypes.h"

const char* ReadStateName(ReadState state) {
    switch (state) {
    case ReadState::Identifying:
        return "identifying";
    case ReadState::Waiting:
        return "waiting";
    case ReadState::ReadingData:
        return "reading data";
    case ReadState::WaitingForPhoto:
        return "waiting for the photograph";
    case ReadState::ReadingPhoto:
        return "reading the photograph";
    case ReadState::Done:
        return "done";
    case ReadState::Failed:
        return "failed";
    case ReadState::Cancelled:
        return "cancelled";
    }
    return "unknown";
}
