#include "ui/main/PluginList.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessarin {
namespace {

TEST(PluginListTest, SelectionIsClearedOnlyForArgumentZero) {
    struct List : PluginListView {
        std::vector<int> set;
        void SetCurrentIndex(int index) override { set.push_back(index); }
    } list;
    ClearPluginSelection(list, 1);
    EXPECT_TRUE(list.set.empty());
    ClearPluginSelection(list, 0);
    EXPECT_EQ(list.set, std::vector<int>{-1});
}

}  // namespace
}  // namespace tessarin
