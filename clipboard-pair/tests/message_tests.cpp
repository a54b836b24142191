// The clipboard message rules, without windows or a clipboard.
#include <gtest/gtest.h>

#include "clipboard-pair/message.h"
#include "common/text.h"

namespace {

using namespace clipboard_pair;

TEST(ClipboardMessage, IsTheKeyFollowedByTheTextWithNothingBetween) {
    EXPECT_EQ(ClipboardMessage(L"65540", L"0123456789"), L"655400123456789");
    EXPECT_EQ(ClipboardMessage(L"65540", L""), L"65540");
    EXPECT_EQ(ClipboardMessage(L"-2", L"你好"), L"-2你好");
}

TEST(ClipboardMessage, IsFromThePartnerOnlyWhenTheKeyStandsAtTheStart) {
    struct Case {
        const wchar_t* text;
        const wchar_t* key;
        bool taken;
    };
    const Case kCases[] = {
        {L"123abc", L"123", true},  {L"123", L"123", true},  // an empty message
        {L"1234abc", L"123", true},                          // no separator: key 1234 begins with 123
        {L"abc123", L"123", false}, {L" 123abc", L"123", false}, {L"12", L"123", false},
        {L"", L"123", false},                                                           // no text on the clipboard
        {L"-5x", L"-5", true},      {L"5x", L"-5", false},       {L"abc", L"", false},  // an empty key is never a match
    };
    for (const auto& c : kCases) EXPECT_EQ(IsMessageFrom(c.text, c.key), c.taken) << c.text << " / " << c.key;
}

TEST(ClipboardMessage, EveryOccurrenceOfTheKeyIsRemovedLeftToRightWithoutOverlap) {
    struct Case {
        const wchar_t* text;
        const wchar_t* key;
        const wchar_t* rest;
    };
    const Case kCases[] = {
        {L"123hello", L"123", L"hello"},
        {L"123a123b", L"123", L"ab"},
        {L"123123", L"123", L""},
        {L"123", L"123", L""},
        {L"1233msg", L"12", L"33msg"},  // another window 123's message, partner 12
        {L"11111", L"11", L"1"},        // 11|11|1: occurrences do not overlap
        {L"121212", L"1212", L"12"},
        {L"-7x-7y", L"-7", L"xy"},
        {L"12你12好", L"12", L"你好"},
        {L"no key", L"123", L"no key"},
        {L"", L"123", L""},
        {L"abc", L"", L"abc"},  // an empty key removes nothing (and ends)
    };
    for (const auto& c : kCases) EXPECT_EQ(RemoveKey(c.text, c.key), c.rest) << c.text << " / " << c.key;
}

TEST(ClipboardMessage, ABlockIsReadUpToItsFirstNulAndNeverPastItsEnd) {
    const wchar_t terminated[] = L"abc\0def";
    EXPECT_EQ(TextFromBlock(terminated, 8), L"abc");
    const wchar_t unterminated[] = {L'x', L'y', L'z'};
    EXPECT_EQ(TextFromBlock(unterminated, 3), L"xyz");
    EXPECT_EQ(TextFromBlock(unterminated, 0), L"");
    EXPECT_EQ(TextFromBlock(nullptr, 5), L"");
}

}  // namespace
