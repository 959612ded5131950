// SPDX-License-Identifier: MIT
// Shared fixture of the toolkit tests: each test starts with default limits
// and no fault plan, and must end holding nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BitmapStore.h"
#include "HostServices.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        toolkit::SetLimits({});
        toolkit::ClearFaultPlan();
        toolkit::ResetStatistics();
    }
    void TearDown() override {
        toolkit::ClearFaultPlan();
        toolkit::SetLimits({});
        EXPECT_EQ(toolkit::DescribeHeld(), "");
    }
};

// A bitmap record that releases its storage at the end of the test.
struct TestBitmap {
    HostBitmap record{};
    TestBitmap() = default;
    TestBitmap(int32_t width, int32_t height, int32_t depth, uint32_t fill = 0xFFFFFF) {
        EXPECT_EQ(HostBitmapInit(&record, kHostBitmapSize, width, height, depth), toolkit::kSuccess);
        EXPECT_EQ(HostBitmapAllocate(&record, 1), toolkit::kSuccess);
        EXPECT_EQ(HostBitmapFill(&record, fill), toolkit::kSuccess);
    }
    TestBitmap(const TestBitmap&) = delete;
    TestBitmap& operator=(const TestBitmap&) = delete;
    ~TestBitmap() { HostBitmapFree(&record); }

    HostBitmap* operator->() { return &record; }
    HostBitmap* get() { return &record; }

    uint32_t At(int32_t row, int32_t column) const { return HostBitmapGetPixel(&record, row, column); }
    void Set(int32_t row, int32_t column, uint32_t colour) {
        EXPECT_EQ(HostBitmapPutPixel(&record, row, column, colour), toolkit::kSuccess);
    }
    // Every row as stored, read directly so no fault plan counts it.
    std::vector<uint8_t> Bytes() const {
        const uint8_t* pixels = toolkit::detail::Pixels(record);
        if (pixels == nullptr) return {};
        return {pixels, pixels + size_t{record.bytesPerLine} * static_cast<size_t>(record.height)};
    }
    // The record as a whole, to check that a failed call changed nothing.
    std::vector<uint8_t> Snapshot() const {
        std::vector<uint8_t> snapshot(reinterpret_cast<const uint8_t*>(&record),
                                      reinterpret_cast<const uint8_t*>(&record) + sizeof record);
        std::vector<uint8_t> bytes = Bytes();
        snapshot.insert(snapshot.end(), bytes.begin(), bytes.end());
        return snapshot;
    }
};
