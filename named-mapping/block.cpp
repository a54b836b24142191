#include "block.h"

#include "common/text.h"

namespace named_mapping {

std::string BlockNameAnsi() {
    return common::ToAnsi(kBlockName);
}

void WriteBlockValue(void* view, std::int32_t value) {
    RtlMoveMemory(view, &value, sizeof value);
}

std::int32_t ReadBlockValue(const void* view) {
    std::int32_t value = 0;
    RtlMoveMemory(&value, view, sizeof value);
    return value;
}

void HeldBlock::HoldHandle(HANDLE handle) {
    if (handle) handle_.reset(handle);
}

}  // namespace named_mapping
