#include "dov_azu_support/settings_file.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <sstream>

namespace dov {
namespace {

// Follows the nesting without building anything.
class NestingReader : public YAML::EventHandler {
public:
    int depth() const { return deepest_; }

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {
        opens();
    }
    void OnSequenceEnd() override { --open_; }
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        opens();
    }
    void OnMapEnd() override { --open_; }

private:
    void opens() { deepest_ = std::max(deepest_, ++open_); }

    int open_ = 0;
    int deepest_ = 0;
};

}  // namespace

orvane::Result<int> count_yaml_documents(const std::string& text, int max_depth) {
    try {
        std::istringstream in(text);
        YAML::Parser parser(in);
        NestingReader reader;
        int documents = 0;
        while (documents < 2 && parser.HandleNextDocument(reader)) ++documents;
        if (reader.depth() > max_depth) return orvane::fail("nested deeper than " + std::to_string(max_depth) + " levels");
        return documents;
    } catch (const YAML::Exception& error) {
        return orvane::fail(error.what());
    }
}

}  // namespace dov
