#include "page_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Two A0 page buffers, far above any mmap threshold glibc picks itself: they
// come from the heap, freeing them at its top hands nothing back, and the next
// page's buffers take the same memory.
TEST(PageHeapTest, PageBuffersOfAnySizeStayInTheHeap)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer owns malloc in this build";
#endif
    ASSERT_TRUE(keep_page_buffers_mapped());
    const size_t buffer = size_t(185) << 20;
    const size_t mapped_before = mallinfo2().hblks;

    void *pixmap = malloc(buffer);
    void *bitmap = malloc(buffer);
    ASSERT_NE(pixmap, nullptr);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mapped_before);
    const size_t heap = mallinfo2().arena;
    EXPECT_GE(heap, 2 * buffer);

    free(bitmap);
    free(pixmap);
    EXPECT_EQ(mallinfo2().arena, heap);

    pixmap = malloc(buffer);
    bitmap = malloc(buffer);
    ASSERT_NE(pixmap, nullptr);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(mallinfo2().arena, heap);
    EXPECT_EQ(mallinfo2().hblks, mapped_before);
    free(bitmap);
    free(pixmap);
}
