-- Structure of the common database file "zemtacom.db", shared by all users.
--
-- The connection sends every statement that names a "ZEMTATM_" table or a
-- data table "ZEMTA_TBL00000000001x" (table ids 000000000010 to 000000000019)
-- to this file; private tables live in the user's file (zemtapri.sql).
-- scripts/make-db.sh builds the file from this text; it holds statements
-- only (no dot-commands, no transaction), so sqlite3_exec can run it too.
--
-- Types: the layer writes "text" columns as quoted literals and "number"
-- columns as bare numbers, and reads everything back as text. Number columns
-- are INTEGER so that MAX() and ORDER BY count numerically and a number that
-- arrives quoted ('3' from an update) is stored as the number 3, which still
-- joins with the other tables' COLUMN_ID.

PRAGMA user_version = 1;

-- Column definitions of the data tables: one row per column. COLUMN_ID -1 to
-- -6 are the system columns (ID, REGIST_DATE, UPDATE_DATE, UPDATE_USER_NM,
-- UPDATE_USER_ID, SEQNO), user columns count from 1 and are named
-- COL%09d in the data table (NAME_A). COLUMN_TYPE 16 and 17 are columns whose
-- records own attachment files. The display name and choice values of a
-- column are per language, in ZEMTATM_LCOLUMN: the readers select NAME and
-- SELVAL unqualified from a join of the two tables, so they must not exist
-- here as well (the name would be ambiguous and the statement refused).
-- A copy of this table and of ZEMTATM_LCOLUMN is in every private file too,
-- for the join with the user's own view columns (zemtapri.sql).
CREATE TABLE ZEMTATM_COLUMN (
  TABLE_ID     TEXT    NOT NULL,  -- 12 decimal digits; data table ZEMTA_TBL + TABLE_ID
  COLUMN_ID    INTEGER NOT NULL,
  COLUMN_TYPE  INTEGER,
  COLUMN_LEN   INTEGER,
  NOCHG        TEXT,              -- NOCHG, MUSTCHK, PKEY, UNIQ: flags for the screens
  MUSTCHK      TEXT,
  PKEY         TEXT,
  UNIQ         TEXT,
  NAME_A       TEXT,              -- column name in the data table
  NAME_O       TEXT,
  PREVAL       TEXT,
  COLUMN_ATTR  TEXT,
  NOTE         TEXT,
  SEQNO        INTEGER,           -- display order within the table
  REGIST_DATE  TEXT,              -- YYYYMMDDhhmmss, local time
  UPDATE_DATE  TEXT,
  PRIMARY KEY (TABLE_ID, COLUMN_ID)
);

-- Display name (NAME) and choice values (SELVAL) of a column, per language
-- ("ja", "en", ...). Read only joined to ZEMTATM_COLUMN for one LANG_ID.
CREATE TABLE ZEMTATM_LCOLUMN (
  TABLE_ID   TEXT    NOT NULL,
  COLUMN_ID  INTEGER NOT NULL,
  LANG_ID    TEXT    NOT NULL,
  NAME       TEXT,
  SELVAL     TEXT,
  PRIMARY KEY (TABLE_ID, COLUMN_ID, LANG_ID)
);

-- Views over the data tables. VIEW_ID comes from the system counter of kind
-- "2" (ZEMTATM_LASTID_SYS) and is also the initial SEQNO, so SEQNO is text.
-- SQL_REAL is the view's SELECT; it may be stored between double quotes.
CREATE TABLE ZEMTATM_VIEW (
  VIEW_ID      TEXT    NOT NULL PRIMARY KEY,
  TABLE_ID     TEXT,
  VIEW_KIND    INTEGER,
  SQL_FORM     TEXT,
  SQL_REAL     TEXT,
  NOTE         TEXT,
  SEQNO        TEXT,
  REGIST_DATE  TEXT,
  UPDATE_DATE  TEXT
);

-- Columns shown by a view, for everyone. ID counts from 1 within the view
-- (largest + 1); COLSEQNO is the display order. A user's own arrangement of a
-- view is kept in ZEMTATMPR_VIEWCOLMN in the user's file.
CREATE TABLE ZEMTATM_VIEWCOLMN (
  VIEW_ID    TEXT    NOT NULL,
  ID         INTEGER NOT NULL,
  TABLE_ID   TEXT,
  COLUMN_ID  INTEGER,
  COLSEQNO   INTEGER,
  COLVIEW    TEXT,
  PRIMARY KEY (VIEW_ID, ID)
);

-- Record id counters of the common data tables: the last id issued per table
-- and column (COLUMN_ID -1 counts the record ids). LAST_ID is 12 base-36
-- characters.
CREATE TABLE ZEMTATM_LASTID (
  TABLE_ID   TEXT    NOT NULL,
  COLUMN_ID  INTEGER NOT NULL,
  LAST_ID    TEXT    NOT NULL,
  PRIMARY KEY (TABLE_ID, COLUMN_ID)
);

-- System-wide id counters, one per kind ("2": view ids).
CREATE TABLE ZEMTATM_LASTID_SYS (
  TABLE_KIND  TEXT NOT NULL PRIMARY KEY,
  LAST_ID     TEXT NOT NULL
);

-- The user directory, data table 000000000011. Every data table starts with
-- the system columns ID (the record id, 12 base-36 characters), REGIST_DATE,
-- UPDATE_DATE, UPDATE_USER_NM, UPDATE_USER_ID and SEQNO; the user columns
-- follow. ID is also the name of the user's private file "zemtapri<ID>.db"
-- and of the user's directories.
CREATE TABLE ZEMTA_TBL000000000011 (
  ID              TEXT NOT NULL PRIMARY KEY,
  REGIST_DATE     TEXT,
  UPDATE_DATE     TEXT,
  UPDATE_USER_NM  TEXT,
  UPDATE_USER_ID  TEXT,
  SEQNO           TEXT,
  COL000000001    TEXT,         -- user name
  COL000000002    TEXT UNIQUE,  -- login id, lower case, or "*" + ID when none
  COL000000004    TEXT          -- mail address
);
