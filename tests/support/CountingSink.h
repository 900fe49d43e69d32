// Counts the refreshes the delivery routine asks for, in place of a window.
#pragma once

#include "acquisition/Delivery.h"

#include <atomic>

class TCountingSink : public TDataReadySink {
public:
    void PostDataReady() override { Posts.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<long> Posts{0};
};
