// The bodies of the command table's rows, grouped by the file that holds them.
//
// A Sync body takes its values out of the CommandInput and answers at once; a prepare function
// (SyncOnPool and Long rows) takes them, runs the preparatory steps and answers at once or with
// the body for the blocking pool.
#pragma once

#include "app/command_table.hpp"

namespace corvana::app {

// The no-credential answer of every command that requires the metadata client.
inline constexpr std::string_view kNoCredentialMessage = "未配置 TMDB API Key，请先在设置中填写";

// settings_commands.cpp
CommandResult get_config_command(CommandInput& in);
CommandResult set_config_command(CommandInput& in);
CommandResult get_exe_dir_command(CommandInput& in);

// catalogue_commands.cpp
CommandResult list_library_roots_command(CommandInput& in);
CommandResult remove_library_root_command(CommandInput& in);
CommandResult list_video_files_command(CommandInput& in);
CommandResult list_exclusions_command(CommandInput& in);
CommandResult exclude_path_command(CommandInput& in);
CommandResult list_media_items_command(CommandInput& in);
CommandResult list_media_types_command(CommandInput& in);
CommandResult list_countries_command(CommandInput& in);
CommandResult get_media_detail_command(CommandInput& in);
CommandResult get_media_credits_command(CommandInput& in);
CommandResult list_people_command(CommandInput& in);
CommandResult cleanup_replaced_files_command(CommandInput& in);
CommandResult list_scan_changes_command(CommandInput& in);
CommandResult count_scan_changes_command(CommandInput& in);
CommandResult clear_index_command(CommandInput& in);
CommandResult reset_unconfirmed_matches_command(CommandInput& in);
CommandResult reset_matches_to_unmatched_command(CommandInput& in);
CommandResult set_media_confirmed_command(CommandInput& in);
CommandResult delete_media_item_command(CommandInput& in);
CommandResult set_file_episode_command(CommandInput& in);
CommandResult delete_video_file_command(CommandInput& in);
CommandResult move_video_file_command(CommandInput& in);
CommandResult set_media_episodic_command(CommandInput& in);
CommandResult resplit_episodes_by_filename_command(CommandInput& in);
CommandResult delete_season_command(CommandInput& in);

// root_commands.cpp
CommandResult add_library_root_command(CommandInput& in);
Prepared resolve_library_roots_command(CommandInput& in);
CommandResult relocate_library_root_command(CommandInput& in);
CommandResult list_dir_children_command(CommandInput& in);
CommandResult verify_mediainfo_command(CommandInput& in);

// outlet_commands.cpp
Prepared export_backup_command(CommandInput& in);
Prepared sync_website_command(CommandInput& in);

// playback_commands.cpp
CommandResult reveal_path_command(CommandInput& in);
CommandResult play_file_command(CommandInput& in);
CommandResult play_media_item_command(CommandInput& in);
CommandResult play_episode_command(CommandInput& in);
CommandResult reveal_video_file_command(CommandInput& in);
CommandResult open_in_folder_command(CommandInput& in);

// scan_commands.cpp
Prepared include_path_command(CommandInput& in);
Prepared scan_library_command(CommandInput& in);
Prepared scan_library_if_online_command(CommandInput& in);

// match_commands.cpp
Prepared get_person_detail_command(CommandInput& in);
Prepared search_tmdb_candidates_command(CommandInput& in);
Prepared lookup_tmdb_by_id_command(CommandInput& in);
Prepared apply_tmdb_match_command(CommandInput& in);
Prepared merge_media_into_command(CommandInput& in);
Prepared create_media_from_tmdb_command(CommandInput& in);

// rescrape.cpp
Prepared rescrape_unmatched_command(CommandInput& in);

}  // namespace corvana::app
