// The results store's tables, version 1. People query them with SQL
// (docs/results.md): names and units are part of the promise, and any
// change to them is a new version, which an older program refuses clearly.
//
//   checks        one row a check: who, what, where, when, the verdict and
//                 how the check ended, what it was judged by and with, the
//                 stream's figures
//   channels      one row a channel of a check: its verdict and statistics
//                 (the report's per-channel figures, same names, same units)
//   broken_rules  one row a rule a channel (or the stream, channel NULL)
//                 broke
//
// Times are UTC text in ISO 8601 ("2026-12-16T10:15:00.123Z"), so that
// they sort and compare as text, and substr(started_utc, 1, 10) is the day.
#pragma once

inline constexpr int SchemaVersion = 1;

inline constexpr const char *SchemaTables = R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE checks (
  check_no INTEGER PRIMARY KEY,
  check_id TEXT NOT NULL UNIQUE,
  serial TEXT, part TEXT, operator TEXT, station TEXT, note TEXT,
  source TEXT NOT NULL,
  started_utc TEXT NOT NULL,
  stopped_utc TEXT NOT NULL,
  seconds REAL,
  verdict TEXT NOT NULL CHECK (verdict IN ('pass', 'fail')),
  complete INTEGER NOT NULL,
  ended_by TEXT NOT NULL,
  missing TEXT,
  notes TEXT,
  limits_file TEXT, limits_sha256 TEXT,
  mains_hz REAL, reference TEXT,
  program_version TEXT,
  library_path TEXT, library_size INTEGER, library_modified_utc TEXT, library_sha256 TEXT,
  threshold_sent REAL, rate_asked REAL, config_sha256 TEXT,
  stream_verdict TEXT NOT NULL,
  blocks INTEGER, short INTEGER, uncounted INTEGER, rate REAL, jitter_s REAL, gap_s REAL,
  channels_failed INTEGER NOT NULL,
  stored_utc TEXT NOT NULL
);
CREATE INDEX checks_serial ON checks (serial, started_utc);
CREATE INDEX checks_started ON checks (started_utc);
CREATE INDEX checks_part ON checks (part, started_utc);
CREATE TABLE channels (
  check_no INTEGER NOT NULL REFERENCES checks (check_no),
  channel INTEGER NOT NULL CHECK (channel BETWEEN 0 AND 127),
  verdict TEXT NOT NULL CHECK (verdict IN ('pass', 'fail', 'unchecked')),
  blocks INTEGER, missing INTEGER, infinite INTEGER,
  mean REAL, std REAL, min REAL, max REAL, pp REAL, stuck_s REAL,
  corr_max REAL, corr_with INTEGER, bridge REAL, bridge_with INTEGER, std_z REAL,
  mains_rms REAL, mains_z REAL, peak_hz REAL, peak_rms REAL, d_mean REAL, r_std REAL,
  PRIMARY KEY (check_no, channel)
);
CREATE TABLE broken_rules (
  check_no INTEGER NOT NULL REFERENCES checks (check_no),
  channel INTEGER,
  statistic TEXT NOT NULL,
  rule_line INTEGER,
  min REAL, max REAL,
  measured REAL,
  below_min INTEGER NOT NULL
);
CREATE INDEX broken_rules_check ON broken_rules (check_no);
CREATE INDEX broken_rules_statistic ON broken_rules (statistic, channel);
)sql";
