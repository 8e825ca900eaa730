// Rates computed from sizes and durations, stored in the record's 32-bit
// fields: a quotient that is not a number or does not fit gives no rate.
#pragma once

#include <cmath>
#include <cstdint>

#include "model/ident_record.h"

// A rate in units per second, truncated toward zero; 0 when it is out of
// the record's range.
inline int32_t rate_to_field(double rate) {
    if (!(rate >= 1) || rate >= 2147483648.0) return 0;
    return int32_t(rate);
}

// The average data rate of the whole file: its length over the duration.
inline void set_data_rate(IdentResult* record, int64_t length) {
    if (record->duration > 0 && length > 0)
        record->data_rate = rate_to_field(double(length) / record->duration);
}
