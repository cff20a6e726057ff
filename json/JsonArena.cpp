#include <cstdlib>
#include <new>

#include "json/JsonDocument.h"

namespace tessarin::json_detail {

void* Arena::AllocateSlow(size_t bytes) {
    bytes = (bytes + 7) & ~size_t{7};
    // Blocks double in size, so a large document takes few of them; a huge value gets its own.
    size_t size = nextSize_;
    while (size - sizeof(Block) < bytes)
        size *= 2;
    if (nextSize_ < (size_t{1} << 24))
        nextSize_ *= 2;
    auto* block = static_cast<Block*>(std::malloc(size));
    if (block == nullptr)
        throw std::bad_alloc();
    block->next = blocks_;
    blockBytes_ += size;
    blocks_ = block;
    char* data = reinterpret_cast<char*>(block) + sizeof(Block);
    cur_ = data + bytes;
    end_ = reinterpret_cast<char*>(block) + size;
    return data;
}

void Arena::Release() {
    while (blocks_ != nullptr) {
        Block* next = blocks_->next;
        std::free(blocks_);
        blocks_ = next;
    }
    cur_ = inline_;
    end_ = inline_ + sizeof inline_;
    nextSize_ = 8192;
    blockBytes_ = 0;
}

}  // namespace tessarin::json_detail
