/*
 * Stands in for the password dialog. Each call counts itself, records its label and, unless accept
 * is false, returns the scripted answer and save choice. queryPassword also records whether the
 * verifier it was given accepts the answer. answerVerified stays false when no verifier is passed,
 * even if the call is refused.
 */
#pragma once

#include "security/DCSIPasswordPrompt.h"
#include "security/DCSIPasswordVerifier.h"

#include <string>

// Answers as a user would, and records what it was asked.
class ScriptedPrompt : public ZAzuvUdi::DCSIPasswordPrompt {
public:
    bool accept = true;
    std::string answer;
    bool save = false;
    int queries = 0;
    int creations = 0;
    std::string lastLabel;
    bool answerVerified = false;

    bool queryPassword(QWidget*, const std::string& label, const ZAzuvUdi::DCSIPasswordVerifier* verifier,
                       std::string& password, bool& saveOut) override {
        ++queries;
        lastLabel = label;
        answerVerified = verifier && verifier->verify(answer);
        if (!accept)
            return false;
        password = answer;
        saveOut = save;
        return true;
    }
    bool createPassword(QWidget*, const std::string& label, std::string& password, bool& saveOut) override {
        ++creations;
        lastLabel = label;
        if (!accept)
            return false;
        password = answer;
        saveOut = save;
        return true;
    }
};
