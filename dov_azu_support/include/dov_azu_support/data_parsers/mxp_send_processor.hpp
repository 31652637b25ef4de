#pragma once
// SEND: links whose menu sends commands; EXPIRE: switches off earlier links of a name.
#include "dov_azu_support/data_parsers/mxp_processor.hpp"

namespace dov {

class MxpSendProcessor : public MxpTagHandler {
public:
    void handle_tag(const MxpTag& tag, std::size_t first, std::size_t end, PacketList& packets) override;
    std::vector<std::string> tag_names() const override { return {"SEND"}; }
};

class MxpExpireProcessor : public MxpTagHandler {
public:
    void handle_tag(const MxpTag& tag, std::size_t first, std::size_t end, PacketList& packets) override;
    std::vector<std::string> tag_names() const override { return {"EXPIRE"}; }
};

}  // namespace dov
