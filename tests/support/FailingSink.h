// A recording's file whose medium goes once the recording has begun: the
// header is written, every later append fails with Message.
#pragma once

#include "files/RecordSink.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

class TFailingSink final : public TRecordSink {
public:
    TFailingSink(const std::filesystem::path &File, std::string Message)
        : inner_(OpenFileSink(File)), message_(std::move(Message))
    {
    }
    void Append(const char *Bytes, std::size_t Count) override
    {
        if (++appends_ > 1) throw ERecordFileError(message_);
        inner_->Append(Bytes, Count);
    }
    void WriteAt(std::uint64_t Offset, const char *Bytes, std::size_t Count) override
    {
        inner_->WriteAt(Offset, Bytes, Count);
    }
    void Sync() override { inner_->Sync(); }
    void Truncate(std::uint64_t Size) override { inner_->Truncate(Size); }
    void Close() override { inner_->Close(); }

private:
    std::unique_ptr<TRecordSink> inner_;
    std::string message_;
    int appends_ = 0;
};
