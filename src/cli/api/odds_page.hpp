// The read of an odds page, which may hold ten thousand quotes: they go from the
// index straight into the caller's rows without being held as records as well. While
// the page arrives, the index hands them out in batches and each batch is read on the
// helper thread that indexed it; a page that doesn't arrive in a form that allows
// this is read in stretches side by side once it is in.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "cli/api/api.hpp"
#include "cli/api/page_read.hpp"
#include "cli/api/records.hpp"
#include "cli/output/view.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace brevanta::cli {

// What the quotes of one stretch of the page become. `add` fails for a quote the rows
// reject (`quote` is the JSON value it was read from); `append` takes the rows of the
// stretch after this one; `finish` gives the view.
template <class T>
concept oddsRows = std::movable<T> && requires(T rows, T later, const oddsRow& row, support::json::value quote) {
    { rows.add(row, quote) } -> std::same_as<support::status>;
    rows.append(std::move(later));
    { std::move(rows).finish() } -> std::same_as<view>;
};

namespace detail {

// Quotes in each batch the index hands out while a page arrives.
inline constexpr std::size_t oddsPerBatch = 64;

// How many stretches a page of `count` quotes is read in once it is in: one for each
// 1500 quotes, at most four.
std::size_t oddsStretches(std::size_t count);

// The "data" array of an odds page's checked envelope, its gaps and next cursor in
// `out`; indexes the body first when the pipeline could not.
support::result<support::json::value> oddsPageData(apiResponse& response, pageRead& out);

}  // namespace detail

template <oddsRows Rows>
class oddsPageReader {
public:
    // Makes the rows of a stretch of about `quotes` quotes.
    using makeRows = std::function<Rows(std::size_t quotes)>;

    explicit oddsPageReader(makeRows make) : make_(std::move(make)) {}
    // get() holds on to this reader through elements().
    oddsPageReader(const oddsPageReader&) = delete;
    oddsPageReader& operator=(const oddsPageReader&) = delete;

    // The quotes get() is to hand out as they arrive.
    support::json::elementStream elements() {
        return {.member = "data",
                .batch = detail::oddsPerBatch,
                .deliver = [this](std::size_t index, support::json::document batch) { readBatch(index, batch); }};
    }

    // The page of the answer get() returned, as if read in one go: a quote that doesn't
    // decode makes the page invalid, even after a quote the rows rejected. The index is
    // dropped once it was read.
    support::result<pageRead> read(apiResponse& response) {
        pageRead out;
        const auto data = detail::oddsPageData(response, out);
        if (!data) return std::unexpected(data.error());
        readStretches(*data, response);
        response.index.reset();
        for (const auto& [place, p] : parts_) {
            if (!p.decoded) return std::unexpected(p.decoded.error());
        }
        for (const auto& [place, p] : parts_) {
            if (p.rejected) return std::unexpected(*p.rejected);
        }
        Rows& first = parts_.begin()->second.rows;
        for (auto later = std::next(parts_.begin()); later != parts_.end(); ++later) first.append(std::move(later->second.rows));
        out.rows = std::move(first).finish();
        return out;
    }

private:
    struct part {
        Rows rows;
        support::status decoded;
        std::optional<support::error> rejected;  // the first quote the rows refused
    };

    // Reads data[first] to data[last - 1] into the part.
    static void readQuotes(part& p, support::json::value data, std::size_t first, std::size_t last, recordText text) {
        p.decoded = visitRecords<oddsRow>(data, first, last, text, [&p](const oddsRow& row, support::json::value quote) {
            if (p.rejected) return;
            if (auto added = p.rows.add(row, quote); !added) p.rejected = added.error();
        });
    }

    // On a helper thread of the index.
    void readBatch(std::size_t index, const support::json::document& batch) {
        const support::json::value quotes = batch.root();
        part* p = nullptr;
        {
            const std::scoped_lock lock(mutex_);
            p = &parts_.try_emplace(index, part{make_(quotes.size()), {}, {}}).first->second;
        }
        readQuotes(*p, quotes, 0, quotes.size(), recordText::borrowing(batch.text()));
    }

    // The quotes already handed out when `data` is the array that was streamed (get()
    // has returned, so every batch is in); otherwise `data` read now.
    void readStretches(support::json::value data, const apiResponse& response) {
        if (data.streamed()) {
            if (parts_.empty()) parts_.emplace(0, part{make_(0), {}, {}});
            return;
        }
        parts_.clear();
        const std::size_t count = data.size();
        const std::size_t stretches = detail::oddsStretches(count);
        for (std::size_t s = 0; s < stretches; ++s) parts_.emplace(s, part{make_(count / stretches + 1), {}, {}});
        std::vector<std::jthread> side;
        for (std::size_t s = 1; s < stretches; ++s) {
            side.emplace_back([&, s] {
                readQuotes(parts_.at(s), data, count * s / stretches, count * (s + 1) / stretches, recordText(response.body));
            });
        }
        readQuotes(parts_.at(0), data, 0, count / stretches, recordText(response.body));
    }

    makeRows make_;
    std::mutex mutex_;
    std::map<std::size_t, part> parts_;  // by place in the page; a map keeps them where they are
};

}  // namespace brevanta::cli
