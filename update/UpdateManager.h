#pragma once
// Placeholder until the update service lands: the processor owns one for its whole life.
namespace velun
{
class UpdateManager
{
public:
    UpdateManager() = default;
};
} // namespace velun
