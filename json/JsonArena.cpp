#include <cstdlib>
#include <new>

#include "json/JsonDocument.h"

namespace tessarin::json_detail {

void* Arena::AllocateSlow(size_t bytes) {
    bytes = (bytes + 7) & ~size_t{7};
    // Blocks double up to 64 KiB, small enough for malloc to reuse rather than map afresh each
    // time; a larger value gets a block of its own.
    size_t size = nextSize_;
    if (size - sizeof(Block) < bytes)
        size = bytes + sizeof(Block);
    if (nextSize_ < (size_t{1} << 16))
        nextSize_ *= 2;
    auto* block = static_cast<Block*>(std::malloc(size));
    if (block == nullptr)
        throw std::bad_alloc();
    block->next = blocks_;
    block->size = size;
    blocks_ = block;
    blockBytes_ += size;
    char* data = reinterpret_cast<char*>(block) + sizeof(Block);
    end_ = reinterpret_cast<char*>(block) + size;
    JSON_POISON(data, static_cast<size_t>(end_ - data));
    JSON_UNPOISON(data, bytes);
    cur_ = data + bytes;
    return data;
}

void Arena::Release() {
    while (blocks_ != nullptr) {
        Block* next = blocks_->next;
        JSON_UNPOISON(blocks_, blocks_->size);
        std::free(blocks_);
        blocks_ = next;
    }
    JSON_POISON(inline_, sizeof inline_);
    cur_ = inline_;
    end_ = inline_ + sizeof inline_;
    nextSize_ = 8192;
    blockBytes_ = 0;
}

}  // namespace tessarin::json_detail
