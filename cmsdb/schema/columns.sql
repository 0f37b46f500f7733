-- The column metadata tables, the first part of both database files: the
-- common file "zemtacom.db" (before zemtacom.sql) and the private template
-- "zemtapri.db" (before zemtapri.sql). Every data table's columns are
-- described here; the private file holds a copy because a user's own view
-- columns are joined with them there, and a statement never spans two files.
-- Statements only, as in the other schema files; number columns are INTEGER
-- (see zemtacom.sql).

-- Column definitions of the data tables: one row per column. COLUMN_ID -1 to
-- -6 are the system columns (ID, REGIST_DATE, UPDATE_DATE, UPDATE_USER_NM,
-- UPDATE_USER_ID, SEQNO), user columns count from 1 and are named
-- COL%09d in the data table (NAME_A). COLUMN_TYPE 16 and 17 are columns whose
-- records own attachment files. The display name and choice values of a
-- column are per language, in ZEMTATM_LCOLUMN: the readers select NAME and
-- SELVAL unqualified from a join of the two tables, so they must not exist
-- here as well (the name would be ambiguous and the statement refused).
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
